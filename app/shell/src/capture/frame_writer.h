#pragma once

#include <cstdint>
#include <span>
#include <stop_token>

#include "base/unique_fd.h"

namespace tovalin::capture {

// Writes frames into the encoder's standard input. The pipe holds 1 MiB (a 1080p frame and more,
// so the encoder never waits on a small pipe), and is written without blocking: a full pipe is
// waited on in 50 ms steps, and once a stop is asked for, a write that makes no progress for
// 250 ms is given up, so that an encoder that stopped reading cannot hold the stop.
class FrameWriter {
 public:
  FrameWriter(UniqueFd input, std::stop_token stop);

  // False when the encoder is gone or the write was given up.
  bool write(std::span<const std::uint8_t> bytes);
  // The same for memory that stays untouched until the next frame has been written: a frame at
  // least as large as the pipe is lent to it page by page instead of being copied. Once the next
  // such frame has gone in, the pipe holds nothing of this one.
  bool lend(std::span<const std::uint8_t> bytes);
  // Waits until the encoder has read everything written so far; false when the encoder is gone
  // or a stop is asked for meanwhile.
  bool wait_until_taken();

 private:
  template <class Put>
  bool put(std::span<const std::uint8_t> bytes, Put put_some);

  UniqueFd input_;
  std::stop_token stop_;
  std::size_t pipe_bytes_ = 0;
};

}  // namespace tovalin::capture
