#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/app.h"

namespace tovalin::capture {

class Recording;

// Stops the recording's frame pump and waits for its thread, so that the encoder sees the end of
// its input.
void halt_capture(Recording& recording);

// The files a finished recording delivers: the primary and, for "both", the GIF beside the MP4;
// with the reason, when the encoder did not finish the MP4 cleanly.
struct RecordingFiles {
  std::filesystem::path primary;
  std::optional<std::filesystem::path> secondary;
  std::optional<std::string> encoder_failure = std::nullopt;
  bool operator==(const RecordingFiles&) const = default;
};

// Halts the recording's pump, waits for its encoder to finish the MP4 (while it works, up to a
// minute; one that uses no processor time for about 5 s is killed), and, unless the format is
// "mp4", converts the MP4 to a GIF ("gif": the GIF alone, else both). A failed conversion leaves
// the MP4 alone. An encoder that failed (it ended with an error or a signal, or had to be killed)
// leaves the MP4 alone, unconverted, with its reason. Only this recording's pump, encoder and
// files are touched; a second stop finds no pump or encoder and works on the same files again.
RecordingFiles stop_recording(Recording& recording, shell::App& app,
                              std::string_view output_format);

// Whether ffmpeg can decode a first picture from the video at `video`: what an encoder that did not
// finish leaves may be a header alone, or end inside its first frame. False when ffmpeg cannot be
// found or run (10 s at most).
bool holds_video_frame(shell::App& app, const std::filesystem::path& video);

// ffmpeg's arguments for the palette GIF: 960 pixels wide for "gif", 640 otherwise.
std::vector<std::string> gif_arguments(const std::filesystem::path& mp4,
                                       const std::filesystem::path& gif,
                                       std::string_view output_format);

}  // namespace tovalin::capture
