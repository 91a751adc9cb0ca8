#include "capture/encoder_feed.h"

namespace tovalin::capture {
namespace {

bool flush_overdue(const FrameQueue& queue) {
  auto closed = queue.closed_at();
  return closed && FrameClock::now() - *closed > kFlushLimit;
}

}  // namespace

void feed_encoder(FrameGrid grid, FrameQueue& queue, EncoderFrames& frames, FrameWriter& writer,
                  FrameClock::time_point first_taken) {
  auto current_taken = first_taken;
  std::int64_t frame = 0;
  for (;;) {
    auto following = queue.next();
    // The current image is the nearest one for the frames due before halfway to the next image,
    // or, at the end, for every frame due before the close.
    auto until =
        following ? current_taken + (following->taken - current_taken) / 2 : *queue.closed_at();
    for (; grid.start + grid.interval * frame < until; ++frame) {
      if (flush_overdue(queue) || !writer.lend(frames.lend())) {
        queue.end_writing();
        return;
      }
    }
    if (!following) return;
    // Once converted, the image is the encoder frames' own: its buffer goes back to the grabs.
    frames.convert(queue.bytes(following->slot));
    queue.give_back(following->slot);
    current_taken = following->taken;
  }
}

}  // namespace tovalin::capture
