/*
 * Renders one downscaled JPEG frame of a capture by running ffmpeg into a file in the temporary
 * directory. It first tries a frame just after the start, then the very first frame.
 */
#include "upload/poster.h"

#include <array>
#include <string_view>
#include <system_error>

#include "base/child_process.h"
#include "base/utf8.h"
#include "capture/temp_files.h"
#include "upload/path_names.h"

namespace tovalin::upload {

std::optional<std::filesystem::path> make_poster(const std::filesystem::path& ffmpeg,
                                                 const std::filesystem::path& capture_path) {
  auto stem = file_stem(capture_path);
  if (!stem) return std::nullopt;
  std::error_code error;
  auto temp = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  auto poster = temp / ("tovalin-poster-" + utf8_lossy(*stem) + ".jpg");

  for (std::string_view seek : std::array<std::string_view, 2>{"0.15", "0"}) {
    std::filesystem::remove(poster, error);  // a failure to delete is ignored
    // The output file is created afresh before each try; if it cannot be created, no attempt is
    // made.
    if (!capture::create_private_file(poster)) break;
    Command command{
        .program = ffmpeg,
        .args = {"-y", "-v", "error", "-ss", std::string(seek), "-i", capture_path.native(),
                 "-frames:v", "1", "-vf", "scale=320:-2", "-q:v", "6", poster.native()},
        .stdin_mode = Stdio::Null,
    };
    auto child = Child::spawn(command);
    if (!child) break;
    auto status = child->wait();
    if (!status) break;
    std::error_code size_error;
    auto size = std::filesystem::file_size(poster, size_error);
    // A zero exit alone is not enough: an empty output also moves on to the next seek, and after
    // the seek at 0 the loop ends.
    if (status->success() && !size_error && size > 0) return poster;
  }
  // A failed attempt may have left a partial or empty still behind.
  std::filesystem::remove(poster, error);
  return std::nullopt;
}

}  // namespace tovalin::upload
