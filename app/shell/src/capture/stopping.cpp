#include "capture/stopping.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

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
// (stopped, or waiting for something that never comes). Its end is seen at once; whether it still
// works is looked at every kWorkCheckStep.
constexpr auto kQuietLimit = std::chrono::seconds(5);
constexpr auto kFinishLimit = std::chrono::seconds(60);
constexpr auto kWorkCheckStep = std::chrono::milliseconds(100);
// Once the encoder has ended, its standard error is read to the end within this.
constexpr auto kErrorTextWait = std::chrono::seconds(2);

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
                                     kCheckSeconds, app.clock());
  return decoded && decoded->status.success();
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

std::optional<std::string> Recording::finish_encoder() {
  std::lock_guard lock(encoder_mutex_);
  if (!encoder_) return std::nullopt;
  const auto began = clock_.now();
  auto last_work = began;
  auto used = platform::processor_time(encoder_->id());
  bool ended = false;
  for (;;) {
    auto give_up = std::min(last_work + kQuietLimit, began + kFinishLimit);
    auto status = encoder_->wait_until(clock_, std::min(clock_.now() + kWorkCheckStep, give_up));
    ended = status && *status;
    if (!status || *status) break;
    auto now_used = platform::processor_time(encoder_->id());
    if (now_used && used && *now_used > *used) last_work = clock_.now();
    used = now_used;
    auto now = clock_.now();
    if (now - last_work >= kQuietLimit || now - began >= kFinishLimit) break;
  }
  // Both failures are ignored: an encoder that has ended cannot be killed, and is waited for.
  (void)encoder_->kill();
  auto status = encoder_->wait();
  encoder_.reset();
  if (!status) return status.error();
  if (status->success()) return std::nullopt;
  if (!ended) return "the encoder did not finish the file in time and was stopped";
  (void)watch_->wait_until_ended(clock_, clock_.now() + kErrorTextWait);
  return encoder_failure_reason(*status, watch_->error_text());
}

RecordingFiles Recording::stop(shell::App& app, std::string_view output_format) {
  halt();
  auto failure = finish_encoder();
  const RecordingOutputs& paths = outputs_;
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
