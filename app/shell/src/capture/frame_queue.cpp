#include "capture/frame_queue.h"

#include <algorithm>
#include <cstring>

namespace tovalin::capture {

FrameQueue::FrameQueue(std::size_t frame_bytes, std::size_t slots)
    // Left uninitialised: the system provides the pages as they are first written.
    : frame_bytes_(frame_bytes),
      total_bytes_(frame_bytes * slots),
      memory_(new std::uint8_t[total_bytes_]),
      touched_(0) {
  free_.reserve(slots);
  for (std::size_t slot = slots; slot > 0; --slot) free_.push_back(slot - 1);
}

std::size_t FrameQueue::slots_within(std::size_t frame_bytes, std::size_t wanted,
                                     std::size_t byte_cap) {
  constexpr std::size_t kFewest = 3;
  return std::max(kFewest, std::min(wanted, byte_cap / std::max<std::size_t>(frame_bytes, 1)));
}

std::span<std::uint8_t> FrameQueue::bytes(std::size_t slot) const {
  return {memory_.get() + slot * frame_bytes_, frame_bytes_};
}

bool FrameQueue::touch_next(std::size_t count) {
  count = std::min(count, total_bytes_ - touched_);
  std::memset(memory_.get() + touched_, 0, count);
  touched_ += count;
  return touched_ < total_bytes_;
}

std::optional<std::size_t> FrameQueue::take_free() {
  std::lock_guard lock(mutex_);
  if (free_.empty()) return std::nullopt;
  auto slot = free_.back();
  free_.pop_back();
  return slot;
}

void FrameQueue::push(QueuedFrame frame) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(frame);
  }
  queued_.notify_one();
}

void FrameQueue::give_back(std::size_t slot) {
  std::lock_guard lock(mutex_);
  free_.push_back(slot);
}

void FrameQueue::close(FrameClock::time_point at) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_at_) closed_at_ = at;
  }
  queued_.notify_one();
}

bool FrameQueue::writer_ended() const {
  std::lock_guard lock(mutex_);
  return writer_ended_;
}

std::optional<QueuedFrame> FrameQueue::next() {
  std::unique_lock lock(mutex_);
  queued_.wait(lock, [&] { return !waiting_.empty() || closed_at_; });
  if (waiting_.empty()) return std::nullopt;
  auto frame = waiting_.front();
  waiting_.pop_front();
  return frame;
}

std::optional<FrameClock::time_point> FrameQueue::closed_at() const {
  std::lock_guard lock(mutex_);
  return closed_at_;
}

void FrameQueue::end_writing() {
  std::lock_guard lock(mutex_);
  writer_ended_ = true;
}

}  // namespace tovalin::capture
