#pragma once

#include <filesystem>
#include <optional>

namespace tovalin::upload {

// Makes the JPEG poster still of a capture with `ffmpeg`, 320 pixels wide, at 0.15 s or else at the
// start, as "tovalin-poster-{file stem}.jpg" in the temporary directory. Its path, or none when
// there is no file name or no still could be made; it never fails otherwise.
std::optional<std::filesystem::path> make_poster(const std::filesystem::path& ffmpeg,
                                                 const std::filesystem::path& capture_path);

}  // namespace tovalin::upload
