#include "capture/stopping.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "base/timed_run.h"
#include "base/utf8.h"
#include "capture/ffmpeg.h"
#include "capture/recording.h"
#include "capture/temp_files.h"
#include "platform/process_usage.h"

namespace tovalin::capture {
namespace {

// The encoder finishes the file once its input closes: it encodes the frames it still holds, at
// its low priority, which takes a while when the processor is busy. It is waited for while it
// works, for at most kFinishLimit, and killed after kQuietLimit without using the processor
// (stopped, or waiting for something that never comes).
constexpr auto kQuietLimit = std::chrono::seconds(5);
constexpr auto kFinishLimit = std::chrono::seconds(60);
constexpr auto kEncoderPollStep = std::chrono::milliseconds(100);
// Once the encoder has ended, its standard error is read to the end within this.
constexpr auto kErrorTextWait = std::chrono::seconds(2);

// Waits for the encoder to finish the file; answers why it did not finish it cleanly, or none.
std::optional<std::string> finish_encoder(Recording& recording) {
  auto& slot = recording.ffmpeg_child;
  std::lock_guard lock(slot.mutex);
  if (!slot.value) return std::nullopt;
  const auto began = std::chrono::steady_clock::now();
  auto last_work = began;
  auto used = platform::processor_time(slot.value->id());
  bool ended = false;
  for (;;) {
    auto status = slot.value->try_wait();
    ended = status && *status;
    if (!status || *status) break;
    auto now = std::chrono::steady_clock::now();
    if (now - last_work >= kQuietLimit || now - began >= kFinishLimit) break;
    std::this_thread::sleep_for(kEncoderPollStep);
    auto now_used = platform::processor_time(slot.value->id());
    if (now_used && used && *now_used > *used) last_work = std::chrono::steady_clock::now();
    used = now_used;
  }
  // Both failures are ignored: an encoder that has ended cannot be killed, and is waited for.
  (void)slot.value->kill();
  auto status = slot.value->wait();
  slot.value.reset();
  if (!status) return status.error();
  if (status->success()) return std::nullopt;
  if (!ended) return "the encoder did not finish the file in time and was stopped";
  auto& watch = *recording.encoder_watch;
  watch.wait_until_ended(std::chrono::steady_clock::now() + kErrorTextWait);
  return encoder_failure_reason(*status, watch.error_text());
}

bool convert_to_gif(shell::App& app, const RecordingOutputs& paths,
                    std::string_view output_format) {
  auto ffmpeg = find_ffmpeg(app);
  if (!ffmpeg) {
    fmt::print(stderr, "FFmpeg not found for GIF conversion: {}\n", ffmpeg.error());
    return false;
  }
  if (auto created = create_private_file(paths.gif); !created) {
    fmt::print(stderr, "GIF conversion error: {}\n", created.error());
    return false;
  }
  auto output = output_to_end(Command{*ffmpeg, gif_arguments(paths.mp4, paths.gif, output_format),
                                      Stdio::Null, Stdio::Null, Stdio::Piped});
  if (!output) {
    fmt::print(stderr, "GIF conversion error: {}\n", output.error());
    return false;
  }
  if (!output->status.success()) {
    fmt::print(stderr, "GIF conversion failed: {}\n", utf8_lossy(output->stderr_bytes));
    return false;
  }
  return true;
}

}  // namespace

bool holds_video_frame(shell::App& app, const std::filesystem::path& video) {
  constexpr std::uint64_t kCheckSeconds = 10;
  auto ffmpeg = find_ffmpeg(app);
  if (!ffmpeg) return false;
  auto decoded = output_with_timeout(Command{*ffmpeg,
                                             {"-v", "error", "-i", path_text(video), "-map",
                                              "0:v:0", "-frames:v", "1", "-f", "null", "-"},
                                             Stdio::Null,
                                             Stdio::Null,
                                             Stdio::Null},
                                     kCheckSeconds);
  return decoded && decoded->status.success();
}

void halt_capture(Recording& recording) {
  recording.capture_stop = true;
  std::lock_guard lock(recording.capture_thread.mutex);
  if (recording.capture_thread.value) {
    recording.capture_thread.value->join();
    recording.capture_thread.value.reset();
  }
}

std::vector<std::string> gif_arguments(const std::filesystem::path& mp4,
                                       const std::filesystem::path& gif,
                                       std::string_view output_format) {
  const char* width = output_format == "gif" ? "960" : "640";
  return {"-i",
          path_text(mp4),
          "-vf",
          fmt::format("fps=10,scale={}:-1:flags=lanczos,split[s0][s1];[s0]palettegen[p];[s1][p]"
                      "paletteuse",
                      width),
          "-loop",
          "0",
          "-y",
          path_text(gif)};
}

RecordingFiles stop_recording(Recording& recording, shell::App& app,
                              std::string_view output_format) {
  halt_capture(recording);
  auto failure = finish_encoder(recording);
  const RecordingOutputs& paths = recording.outputs;
  if (failure) return RecordingFiles{paths.mp4, std::nullopt, std::move(failure)};
  if (output_format == "mp4") return RecordingFiles{paths.mp4, std::nullopt};

  std::error_code ignored;  // deletions that fail change nothing of the result
  if (convert_to_gif(app, paths, output_format)) {
    if (output_format == "gif") {
      std::filesystem::remove(paths.mp4, ignored);
      return RecordingFiles{paths.gif, std::nullopt};
    }
    return RecordingFiles{paths.mp4, paths.gif};
  }
  std::filesystem::remove(paths.gif, ignored);
  return RecordingFiles{paths.mp4, std::nullopt};
}

}  // namespace tovalin::capture
