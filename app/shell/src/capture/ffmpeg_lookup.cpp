/*
 * Looks for the ffmpeg executable. It tries the folders of $PATH first, then a `binaries` folder
 * in the resource directory, then the build-time folder. The one-argument form passes the
 * build-time folder to the two-argument form.
 */
#include "capture/ffmpeg_lookup.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "capture/ffmpeg.h"

namespace tovalin::capture {
namespace {

// The error_code overload makes an unreadable or missing path count as not found, instead of
// throwing.
bool is_executable_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Whether a file-system entry exists at `path`, links followed; its kind is not checked.
bool entry_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

std::optional<std::filesystem::path> find_on_search_path(std::string_view name) {
  const char* search_path = std::getenv("PATH");
  if (!search_path) return std::nullopt;
  std::string_view rest = search_path;
  for (;;) {
    auto colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    // An empty entry (leading, trailing or doubled colon) means the current folder: PATH
    // "/usr/bin:" tries "/usr/bin/ffmpeg", then "./ffmpeg".
    auto candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

Result<std::filesystem::path> find_ffmpeg(shell::App& app,
                                          const std::filesystem::path& build_binaries_dir) {
  if (auto on_path = find_on_search_path("ffmpeg")) return *on_path;
  auto resources = app.resource_dir();
  // The resource directory is only asked for when $PATH has no ffmpeg, so its failure matters only
  // then.
  if (!resources) return fail("resource dir error: " + resources.error());
  for (const auto& candidate :
       {*resources / "binaries" / "ffmpeg", build_binaries_dir / "ffmpeg"}) {
    // Unlike the $PATH search, these candidates are only checked to exist, not to be executable
    // files.
    if (entry_exists(candidate)) return candidate;
  }
  return fail("FFmpeg not found. Install ffmpeg or place it in the binaries directory.");
}

Result<std::filesystem::path> find_ffmpeg(shell::App& app) {
  return find_ffmpeg(app, TOVALIN_BUILD_BINARIES_DIR);
}

}  // namespace tovalin::capture
