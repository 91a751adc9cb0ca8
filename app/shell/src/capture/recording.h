#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/child_process.h"
#include "base/clock.h"
#include "base/result.h"
#include "capture/encoder_watch.h"
#include "platform/capture_devices.h"
#include "platform/screen_capture.h"
#include "shell/app.h"

namespace tovalin::capture {

// The two files of one recording: the MP4 the encoder writes and the GIF made from it.
struct RecordingOutputs {
  std::filesystem::path mp4;
  std::filesystem::path gif;
};

// The files a finished recording delivers: the primary and, for "both", the GIF beside the MP4;
// with the reason, when the encoder did not finish the MP4 cleanly.
struct RecordingFiles {
  std::filesystem::path primary;
  std::optional<std::filesystem::path> secondary;
  std::optional<std::string> encoder_failure = std::nullopt;
  bool operator==(const RecordingFiles&) const = default;
};

// An encoder that cannot open an input or its file ends at once, whether or not it took the first
// frame: a recording whose encoder has run this long without ending has started.
inline constexpr auto kEncoderEarlyEnd = std::chrono::seconds(1);

// One recording, owned by whoever holds it: its own pump thread, encoder and files, so that
// stopping one recording can never reach another's. Its limits are measured on the application's
// clock. Locks: the pump thread's alone; the encoder's alone. Dropping a recording that was never
// stopped stops its pump and kills and reaps its encoder; its files stay.
class Recording {
 public:
  // Starts recording the region (x, y, w, h) in desktop pixels, w and h even and at least 10:
  // ffmpeg encodes raw frames from its standard input to a temporary MP4, and a pump thread grabs
  // the region `fps` times a second. Returns the running recording once the encoder has taken its
  // first frame (or after 5 s when it is slow to), which is the recording's start. Fails with the
  // lookup's text, the reason when there is no temporary folder, the system's text when the
  // encoder or the screen cannot be opened, or "could not get ffmpeg stdin".
  static Result<std::shared_ptr<Recording>> start(shell::App& app, platform::ScreenCapture& screen,
                                                  const platform::CaptureDevices& devices,
                                                  std::int32_t x, std::int32_t y, std::int32_t w,
                                                  std::int32_t h, std::uint32_t fps,
                                                  std::string_view audio_device,
                                                  std::uint32_t quality, bool show_cursor);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  const RecordingOutputs& outputs() const { return outputs_; }
  // What the encoder says and when it goes.
  EncoderWatch& encoder_watch() const { return *watch_; }
  // The encoder's process while the recording holds it.
  std::optional<pid_t> encoder_process() const;

  // Waits until the encoder has run for kEncoderEarlyEnd; when it has ended by then, ends the
  // recording (pump stopped, encoder reaped, the file it may have begun removed) and fails with
  // the encoder's reason.
  Status confirm_start();

  // Stops the pump and waits for its thread, so that the encoder sees the end of its input.
  void halt();

  // Halts the pump, waits for the encoder to finish the MP4 (while it works, up to a minute; one
  // that uses no processor time for about 5 s is killed), and, unless the format is "mp4",
  // converts the MP4 to a GIF ("gif": the GIF alone, else both). A failed conversion leaves the
  // MP4 alone. An encoder that failed (it ended with an error or a signal, or had to be killed)
  // leaves the MP4 alone, unconverted, with its reason. A second stop finds no pump or encoder
  // and works on the same files again.
  RecordingFiles stop(shell::App& app, std::string_view output_format);

 private:
  Recording(const Clock& clock, RecordingOutputs outputs, std::shared_ptr<EncoderWatch> watch,
            Clock::time_point encoder_started, Child encoder);
  // Waits for the encoder to finish the file; answers why it did not finish it cleanly, or none.
  std::optional<std::string> finish_encoder();

  const Clock& clock_;
  const RecordingOutputs outputs_;
  const std::shared_ptr<EncoderWatch> watch_;
  const Clock::time_point encoder_started_;
  std::mutex pump_mutex_;
  std::jthread pump_;  // started before the recording is handed out, joined under pump_mutex_
  mutable std::mutex encoder_mutex_;
  std::optional<Child> encoder_;
};

}  // namespace tovalin::capture
