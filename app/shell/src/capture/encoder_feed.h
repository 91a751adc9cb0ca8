#pragma once

#include <chrono>

#include "capture/frame_queue.h"
#include "capture/frame_writer.h"

namespace tovalin::capture {

// The recording's frame grid: frame n shows the region at start + n intervals.
struct FrameGrid {
  FrameClock::time_point start;
  std::chrono::nanoseconds interval;
};

// Writes one frame per interval of the grid to the encoder, from the first image (already written
// once) and the images queued after it, until the queue is closed: each frame shows the image
// taken nearest to its moment, so an image stands in for the frames around it while no other was
// grabbed, and the frames due before the queue's close are all written. The encoder may take the
// frames late; they keep their moments. Ends early when the encoder is gone, and at most
// kFlushLimit after the close when the encoder is slow to take the rest.
void feed_encoder(FrameGrid grid, FrameQueue& queue, FrameWriter& writer, QueuedFrame first);

inline constexpr auto kFlushLimit = std::chrono::seconds(2);

}  // namespace tovalin::capture
