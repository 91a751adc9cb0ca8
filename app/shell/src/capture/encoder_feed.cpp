#include "capture/encoder_feed.h"

namespace tovalin::capture {
namespace {

bool flush_overdue(const FrameQueue& queue) {
  auto closed = queue.closed_at();
  return closed && FrameClock::now() - *closed > kFlushLimit;
}

}  // namespace

void feed_encoder(FrameGrid grid, FrameQueue& queue, FrameWriter& writer, QueuedFrame first) {
  QueuedFrame current = first;
  // The buffer written last: the pipe may still hold its pages until another frame has gone in.
  std::size_t lent = first.slot;
  std::int64_t frame = 0;
  for (;;) {
    auto following = queue.next();
    // The current image is the nearest one for the frames due before halfway to the next image,
    // or, at the end, for every frame due before the close.
    auto until =
        following ? current.taken + (following->taken - current.taken) / 2 : *queue.closed_at();
    for (; grid.start + grid.interval * frame < until; ++frame) {
      if (flush_overdue(queue) || !writer.lend(queue.bytes(current.slot))) {
        queue.end_writing();
        return;
      }
      if (lent != current.slot) {
        queue.give_back(lent);
        lent = current.slot;
      }
    }
    if (!following) return;
    if (current.slot != lent) queue.give_back(current.slot);
    current = *following;
  }
}

}  // namespace tovalin::capture
