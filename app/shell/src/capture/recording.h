#pragma once

#include <cstdint>
#include <string_view>

#include "shell/app.h"
#include "shell/result.h"

namespace tovalin::capture {

// Starts recording the region (x, y, w, h) in desktop pixels, w and h even and at least 10: ffmpeg
// encodes raw frames from its standard input to a temporary MP4, and a pump thread grabs the
// region `fps` times a second. Returns once the encoder has taken its first frame (or after 5 s
// when it is slow to), which is the recording's start; halt_capture and stop_recording end it.
// Fails with the lookup's text, the reason when there is no temporary folder, the system's text
// when the encoder or the screen cannot be opened, or "could not get ffmpeg stdin".
Status start_recording(shell::App& app, std::int32_t x, std::int32_t y, std::int32_t w,
                       std::int32_t h, std::uint32_t fps, std::string_view audio_device,
                       std::uint32_t quality, bool show_cursor);

}  // namespace tovalin::capture
