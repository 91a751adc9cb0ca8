/*
 * Hands a fixed set of equally sized image buffers from a grabbing thread to a writing thread. The
 * grabber takes a free slot, fills it and pushes it with its time; the writer waits in next for
 * the oldest one, and slots go back to the free list through give_back. One mutex guards the free
 * list, the waiting deque, the close time and the writer flag, and the condition variable wakes
 * the writer on a push or on close. touch_ahead runs on the grabbing side only and makes the pages
 * of never-taken buffers ready in small steps.
 */
#include "capture/frame_queue.h"

#include <algorithm>

namespace tovalin::capture {

std::unique_ptr<FrameQueue> FrameQueue::create(std::size_t slots, const MakeBuffer& make) {
  std::vector<std::unique_ptr<platform::ImageBuffer>> buffers;
  buffers.reserve(slots);
  for (std::size_t slot = 0; slot < slots; ++slot) {
    auto buffer = make();
    auto size = buffer ? buffer->bytes().size() : 0;
    // A buffer that cannot be made, is empty, or differs in size from the first makes the whole
    // queue fail, so every slot later has exactly frame_bytes_.
    if (size == 0 || (!buffers.empty() && size != buffers.front()->bytes().size())) return nullptr;
    buffers.push_back(std::move(buffer));
  }
  // Zero slots give no queue, since the constructor reads buffers_.front().
  if (buffers.empty()) return nullptr;
  return std::unique_ptr<FrameQueue>(new FrameQueue(std::move(buffers)));
}

FrameQueue::FrameQueue(std::vector<std::unique_ptr<platform::ImageBuffer>> buffers)
    : buffers_(std::move(buffers)),
      frame_bytes_(buffers_.front()->bytes().size()),
      total_bytes_(frame_bytes_ * buffers_.size()) {
  free_.reserve(buffers_.size());
  // Pushed from the highest index down so that pop_back in take_free hands out slot 0 first: with
  // 3 slots, free_ is {2, 1, 0} and the first take gives 0.
  for (std::size_t slot = buffers_.size(); slot > 0; --slot) free_.push_back(slot - 1);
}

std::size_t FrameQueue::slots_within(std::size_t frame_bytes, std::size_t wanted,
                                     std::size_t byte_cap) {
  constexpr std::size_t kFewest = 3;
  // Example: with 8 MB frames, 10 wanted and a 40 MB cap, the result is min(10, 5) = 5. With a 16
  // MB cap, min gives 2 and the floor raises it to 3, past the cap. A frame size of 0 divides by 1
  // instead.
  return std::max(kFewest, std::min(wanted, byte_cap / std::max<std::size_t>(frame_bytes, 1)));
}

platform::ImageBuffer& FrameQueue::buffer(std::size_t slot) const { return *buffers_[slot]; }

std::span<std::uint8_t> FrameQueue::bytes(std::size_t slot) const {
  return buffers_[slot]->bytes();
}

bool FrameQueue::touch_ahead(std::size_t ahead, std::size_t count) {
  std::size_t taken_bytes = 0;
  {
    std::lock_guard lock(mutex_);
    // take_free writes ever_taken_ under the lock; it is copied out here so that make_ready runs
    // without holding the mutex.
    taken_bytes = ever_taken_ * frame_bytes_;
  }
  // Buffers are taken on this side only: none past `taken_bytes` is in use meanwhile.
  touched_ = std::max(touched_, taken_bytes);
  // Example: 100-byte frames, 4 slots (400 bytes), ever_taken_ 1, ahead 2 and count 150 give
  // wanted 300. touched_ starts at 100, bytes 100 to 199 of slot 1 and the first 50 of slot 2 are
  // made ready, and the result is true, since 250 < 300.
  std::size_t wanted = std::min(total_bytes_, taken_bytes + ahead * frame_bytes_);
  // The inner min keeps the subtraction from wrapping when touched_ is already past wanted.
  count = std::min(count, wanted - std::min(wanted, touched_));
  while (count > 0) {
    std::size_t offset = touched_ % frame_bytes_;
    std::size_t part = std::min(count, frame_bytes_ - offset);
    // Each call covers one buffer only; part never runs past that buffer's end.
    buffers_[touched_ / frame_bytes_]->make_ready(offset, part);
    touched_ += part;
    count -= part;
  }
  return touched_ < wanted;
}

std::optional<std::size_t> FrameQueue::take_free() {
  std::lock_guard lock(mutex_);
  if (free_.empty()) return std::nullopt;
  auto slot = free_.back();
  free_.pop_back();
  // max keeps the high-water mark from falling when a lower slot comes round again.
  ever_taken_ = std::max(ever_taken_, slot + 1);
  return slot;
}

void FrameQueue::push(QueuedFrame frame) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(frame);
  }
  // The notify comes after the lock is released, so the woken writer does not block on it at once.
  queued_.notify_one();
}

void FrameQueue::give_back(std::size_t slot) {
  std::lock_guard lock(mutex_);
  free_.push_back(slot);
}

void FrameQueue::close(FrameClock::time_point at) {
  {
    std::lock_guard lock(mutex_);
    // Only the first close counts; a later one keeps the earlier time.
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
  // After a close, the queued frames still come out first; only a closed and empty queue gives
  // none.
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
