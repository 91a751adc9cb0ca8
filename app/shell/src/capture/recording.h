#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "base/child_process.h"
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

template <class T>
struct Guarded {
  std::mutex mutex;
  std::optional<T> value;
};

// One recording, owned by whoever holds it: its own stop flag, pump thread, encoder and files, so
// that stopping one recording can never reach another's. Locks: the pump thread's alone; the
// encoder's alone. Dropping a recording that was never stopped stops its pump and kills and reaps
// its encoder; its files stay.
class Recording {
 public:
  explicit Recording(RecordingOutputs files) : outputs(std::move(files)) {}
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  std::atomic<bool> capture_stop{false};
  Guarded<std::thread> capture_thread;
  Guarded<Child> ffmpeg_child;
  const RecordingOutputs outputs;
  // Set before the recording is handed out: what the encoder says and when it goes, and when it
  // was started.
  std::shared_ptr<EncoderWatch> encoder_watch;
  std::chrono::steady_clock::time_point encoder_started;
};

// Starts recording the region (x, y, w, h) in desktop pixels, w and h even and at least 10: ffmpeg
// encodes raw frames from its standard input to a temporary MP4, and a pump thread grabs the
// region `fps` times a second. Returns the running recording once the encoder has taken its first
// frame (or after 5 s when it is slow to), which is the recording's start; halt_capture and
// stop_recording end it. Fails with the lookup's text, the reason when there is no temporary
// folder, the system's text when the encoder or the screen cannot be opened, or "could not get
// ffmpeg stdin".
Result<std::shared_ptr<Recording>> start_recording(shell::App& app, platform::ScreenCapture& screen,
                                                   const platform::CaptureDevices& devices,
                                                   std::int32_t x, std::int32_t y, std::int32_t w,
                                                   std::int32_t h, std::uint32_t fps,
                                                   std::string_view audio_device,
                                                   std::uint32_t quality, bool show_cursor);

// An encoder that cannot open an input or its file ends at once, whether or not it took the first
// frame. Waits until the recording's encoder has run for kEncoderEarlyEnd; when it has ended by
// then, ends the recording (pump stopped, encoder reaped, the file it may have begun removed) and
// fails with the encoder's reason.
inline constexpr auto kEncoderEarlyEnd = std::chrono::seconds(1);
Status confirm_encoder_start(Recording& recording);

}  // namespace tovalin::capture
