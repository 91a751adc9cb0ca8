#pragma once

#include <chrono>

#include "capture/encoder_frames.h"
#include "capture/frame_queue.h"
#include "capture/frame_writer.h"

namespace tovalin::capture {

// The recording's frame grid: frame n shows the region at start + n intervals.
struct FrameGrid {
  FrameClock::time_point start;
  std::chrono::nanoseconds interval;
};

// Writes one frame per interval of the grid to the encoder, from the first image (the current one
// of `frames`, taken at `first_taken` and already written once) and the images queued after it,
// each converted once and its buffer handed back, until the queue is closed: each frame shows the
// image taken nearest to its moment, so an image stands in for the frames around it while no other
// was grabbed, and the frames due before the queue's close are all written. The encoder may take
// the frames late; they keep their moments. Ends early when the encoder is gone, and at most
// kFlushLimit after the close when the encoder is slow to take the rest.
void feed_encoder(FrameGrid grid, FrameQueue& queue, EncoderFrames& frames, FrameWriter& writer,
                  FrameClock::time_point first_taken);

inline constexpr auto kFlushLimit = std::chrono::seconds(2);

}  // namespace tovalin::capture
