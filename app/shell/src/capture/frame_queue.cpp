#include "capture/frame_queue.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace tovalin::capture {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

std::unique_ptr<FrameQueue> FrameQueue::create(std::size_t frame_bytes, std::size_t slots) {
  // Whole large pages, asked for: the system then provides the memory a large page at a time as
  // it is first written, many times faster than page by page.
  std::size_t length = std::max(frame_bytes * slots, std::size_t{1});
  length = (length + kLargePage - 1) / kLargePage * kLargePage;
  void* mapped =
      ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  // Without large pages the memory is still there, in small ones.
  (void)::madvise(mapped, length, MADV_HUGEPAGE);
  Memory memory(static_cast<std::uint8_t*>(mapped), Unmap{length});
  return std::unique_ptr<FrameQueue>(new FrameQueue(frame_bytes, slots, std::move(memory)));
}

FrameQueue::FrameQueue(std::size_t frame_bytes, std::size_t slots, Memory memory)
    : frame_bytes_(frame_bytes), total_bytes_(frame_bytes * slots), memory_(std::move(memory)) {
  free_.reserve(slots);
  for (std::size_t slot = slots; slot > 0; --slot) free_.push_back(slot - 1);
}

void FrameQueue::Unmap::operator()(std::uint8_t* memory) const { ::munmap(memory, length); }

std::size_t FrameQueue::slots_within(std::size_t frame_bytes, std::size_t wanted,
                                     std::size_t byte_cap) {
  constexpr std::size_t kFewest = 3;
  return std::max(kFewest, std::min(wanted, byte_cap / std::max<std::size_t>(frame_bytes, 1)));
}

std::span<std::uint8_t> FrameQueue::bytes(std::size_t slot) const {
  return {memory_.get() + slot * frame_bytes_, frame_bytes_};
}

bool FrameQueue::touch_ahead(std::size_t ahead, std::size_t count) {
  std::size_t taken_bytes = 0;
  {
    std::lock_guard lock(mutex_);
    taken_bytes = ever_taken_ * frame_bytes_;
  }
  // Buffers are taken on this side only: none past `taken_bytes` is in use meanwhile.
  touched_ = std::max(touched_, taken_bytes);
  std::size_t wanted = std::min(total_bytes_, taken_bytes + ahead * frame_bytes_);
  if (touched_ >= wanted) return false;
  count = std::min(count, wanted - touched_);
  std::memset(memory_.get() + touched_, 0, count);
  touched_ += count;
  return touched_ < wanted;
}

std::optional<std::size_t> FrameQueue::take_free() {
  std::lock_guard lock(mutex_);
  if (free_.empty()) return std::nullopt;
  auto slot = free_.back();
  free_.pop_back();
  ever_taken_ = std::max(ever_taken_, slot + 1);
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
