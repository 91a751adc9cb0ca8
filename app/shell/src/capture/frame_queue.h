#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/screen_capture.h"

namespace tovalin::capture {

using FrameClock = std::chrono::steady_clock;

// One grabbed image in one of the queue's buffers, and the moment it shows.
struct QueuedFrame {
  std::size_t slot = 0;
  FrameClock::time_point taken;
};

// Grabbed images on their way from the pump, which grabs on schedule, to the writer, which feeds
// the encoder at whatever pace it takes them. The buffers are made once, all of one frame's size,
// so the memory is bounded: when the writer lags and every buffer is in use, the pump finds none
// free and grabs nothing until one is handed back. They are the screen's own, which grabs into
// them in place. One thread grabs, one writes.
class FrameQueue {
 public:
  using MakeBuffer = std::function<std::unique_ptr<platform::ImageBuffer>()>;

  // `slots` buffers from `make`, all of one size; none when one of them cannot be had.
  static std::unique_ptr<FrameQueue> create(std::size_t slots, const MakeBuffer& make);

  // How many buffers of `frame_bytes` fit in `byte_cap`, at most `wanted`, at least 3 (the one
  // being written, the next one and one being grabbed into).
  static std::size_t slots_within(std::size_t frame_bytes, std::size_t wanted,
                                  std::size_t byte_cap);

  platform::ImageBuffer& buffer(std::size_t slot) const;
  std::span<std::uint8_t> bytes(std::size_t slot) const;

  // Grabbing side. Writes up to `count` bytes of the buffers never taken yet, so that the system
  // provides their pages now rather than while a grab waits for them, until `ahead` buffers
  // beyond the last one ever taken are ready; false once they are. Free buffers are taken lowest
  // first, and the last one handed back first, so a writer that keeps up goes round a few
  // buffers, and the memory of the others is never made.
  bool touch_ahead(std::size_t ahead, std::size_t count);
  // A free buffer, taken out of the free ones; none when all are in use.
  std::optional<std::size_t> take_free();
  // Queues a buffer taken with take_free that now holds an image, or hands it back unused.
  void push(QueuedFrame frame);
  void give_back(std::size_t slot);
  // No image comes after those queued: the recording ended at `at`.
  void close(FrameClock::time_point at);
  bool writer_ended() const;

  // Writing side. The oldest queued image, waited for; none once the queue is closed and empty.
  std::optional<QueuedFrame> next();
  // When the queue was closed, if it was.
  std::optional<FrameClock::time_point> closed_at() const;
  // The writer stops taking images (the encoder is gone).
  void end_writing();

 private:
  explicit FrameQueue(std::vector<std::unique_ptr<platform::ImageBuffer>> buffers);

  std::vector<std::unique_ptr<platform::ImageBuffer>> buffers_;
  std::size_t frame_bytes_;
  std::size_t total_bytes_;
  std::size_t touched_ = 0;
  std::size_t ever_taken_ = 0;  // every buffer below this one has been taken
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::vector<std::size_t> free_;
  std::deque<QueuedFrame> waiting_;
  std::optional<FrameClock::time_point> closed_at_;
  bool writer_ended_ = false;
};

}  // namespace tovalin::capture
