#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "shell/app.h"

namespace tovalin::capture {

// The lookup of find_ffmpeg with the build-time `binaries` folder given.
Result<std::filesystem::path> find_ffmpeg(shell::App& app,
                                          const std::filesystem::path& build_binaries_dir);

// The first executable file called `name` in the folders of $PATH, in their order.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name);

}  // namespace tovalin::capture
