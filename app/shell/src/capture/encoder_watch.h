#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "base/child_process.h"
#include "base/clock.h"
#include "base/clock_event.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace tovalin::capture {

// Watches a running encoder through its standard error: keeps what it writes there (the start of
// it, which holds the first error) and tells when the encoder has gone, which is when that stream
// closes. The reading thread is the watch's own: dropping the watch stops it and waits for it, but
// the last owner of the watch, or of what it tells about, may also be released on that thread.
class EncoderWatch {
 public:
  // Starts reading `error_stream`; fails with the system's text when no thread can be made.
  static Result<std::shared_ptr<EncoderWatch>> start(UniqueFd error_stream);
  ~EncoderWatch();
  EncoderWatch(const EncoderWatch&) = delete;
  EncoderWatch& operator=(const EncoderWatch&) = delete;

  // Calls `ended` once, on the reading thread, when the encoder has gone; at once, on the calling
  // thread, when it already has. A later call replaces an earlier one that has not run.
  void on_end(std::function<void()> ended);
  // Waits until the encoder has gone or `deadline` has come on `clock`; true when it has gone.
  bool wait_until_ended(const Clock& clock, Clock::time_point deadline) const;
  // What the encoder wrote to its standard error so far.
  std::string error_text() const;

 private:
  EncoderWatch(ClockEvent ended, ClockEvent stopped)
      : ended_(std::move(ended)), stopped_(std::move(stopped)) {}
  void read(std::stop_token stop, const UniqueFd& error_stream);

  mutable std::mutex mutex_;
  ClockEvent ended_;
  ClockEvent stopped_;  // set when the watch is dropped: the reading thread then ends
  std::function<void()> on_end_;
  std::string text_;
  std::jthread reader_;
};

// Why an encoder did not finish its file, in words for the user: its first error line (without
// ffmpeg's log context, such as "[mp4 @ 0x55d0...] "), else how it ended ("the encoder ended with
// exit status: 1").
std::string encoder_failure_reason(const ExitStatus& status, std::string_view error_text);

}  // namespace tovalin::capture
