#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "capture/unique_fd.h"

namespace tovalin::capture {

// Writes frames into the encoder's standard input. The pipe holds 1 MiB (a 1080p frame and more,
// so the encoder never waits on a small pipe), and is written without blocking: a full pipe is
// waited on in 50 ms steps, and once a stop is asked for, a write that makes no progress for
// 250 ms is given up, so that an encoder that stopped reading cannot hold the stop.
class FrameWriter {
 public:
  FrameWriter(UniqueFd input, const std::atomic<bool>& stop);

  // False when the encoder is gone or the write was given up.
  bool write(std::span<const std::uint8_t> bytes);

 private:
  UniqueFd input_;
  const std::atomic<bool>& stop_;
};

}  // namespace tovalin::capture
