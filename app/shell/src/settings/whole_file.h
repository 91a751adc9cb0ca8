#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace tovalin {

// The whole content of a regular file of at most `max_bytes` bytes; none for anything else (no
// such file, no access, a directory, a pipe or device, a larger file). Never blocks on a pipe.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes);

// Replaces the file at `path` (through a symbolic link, the file it names) with `text`: the text
// goes to a new file in the same directory, which is then renamed over the old one, so a reader
// sees either the old file or the new one, whole. Fails with the operating system's text and
// leaves the old file as it was.
Status replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace tovalin
