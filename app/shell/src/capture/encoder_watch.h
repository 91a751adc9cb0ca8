#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/child_process.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace tovalin::capture {

// Watches a running encoder through its standard error: keeps what it writes there (the start of
// it, which holds the first error) and tells when the encoder has gone, which is when that stream
// closes. The reading thread owns a share of the watch and ends with the stream, so that a watch
// may be dropped, or the last owner of what it tells about released, on that thread.
class EncoderWatch {
 public:
  // Starts reading `error_stream`; fails with the system's text when no thread can be made.
  static Result<std::shared_ptr<EncoderWatch>> start(UniqueFd error_stream);

  // Calls `ended` once, on the reading thread, when the encoder has gone; at once, on the calling
  // thread, when it already has. A later call replaces an earlier one that has not run.
  void on_end(std::function<void()> ended);
  // Waits until the encoder has gone or `deadline` has passed; true when it has gone.
  bool wait_until_ended(std::chrono::steady_clock::time_point deadline);
  // What the encoder wrote to its standard error so far.
  std::string error_text() const;

 private:
  void read(UniqueFd error_stream);

  mutable std::mutex mutex_;
  std::condition_variable ended_changed_;
  bool ended_ = false;
  std::function<void()> on_end_;
  std::string text_;
};

// Why an encoder did not finish its file, in words for the user: its first error line (without
// ffmpeg's log context, such as "[mp4 @ 0x55d0...] "), else how it ended ("the encoder ended with
// exit status: 1").
std::string encoder_failure_reason(const ExitStatus& status, std::string_view error_text);

}  // namespace tovalin::capture
