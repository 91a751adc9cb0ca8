#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

// How a recording stops: Recording::stop and its helpers.
namespace tovalin::capture {

// Whether ffmpeg can decode a first picture from the video at `video`: what an encoder that did not
// finish leaves may be a header alone, or end inside its first frame. False when ffmpeg cannot be
// found or run (10 s at most on the application's clock).
bool holds_video_frame(shell::App& app, const std::filesystem::path& video);

// ffmpeg's arguments for the palette GIF: 960 pixels wide for "gif", 640 otherwise.
std::vector<std::string> gif_arguments(const std::filesystem::path& mp4,
                                       const std::filesystem::path& gif,
                                       std::string_view output_format);

}  // namespace tovalin::capture
