#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

#include "base/unique_fd.h"
#include "platform/screen_capture.h"

namespace tovalin::capture {

// What a recording hands to its pump thread.
struct PumpHandover {
  std::chrono::nanoseconds interval;
  double px = 0, py = 0, pw = 0, ph = 0;  // the region in points
  std::size_t ew = 0, eh = 0;             // the encoder's frame size in pixels
  UniqueFd encoder_input;
  bool show_cursor = false;
  std::unique_ptr<platform::ScreenSession> screen;
  // Called once, on the pump's thread: with true when the encoder has taken the first frame and
  // the recording's clock starts, or with false when the pump ends before that.
  std::function<void(bool started)> clock_started;
  // The encoder takes no frame for a while after the first one (it waits for an audio input's
  // first packet, a second or more): the queue will fill meanwhile.
  bool encoder_starts_late = false;
};

// Grabs the region once per interval, without the program's own overlay windows, marks the
// pointer when asked, and writes one frame per interval to the encoder from the moment it takes
// input, until a stop is requested or a frame cannot be written. Grabs go into a bounded queue and
// a thread of the pump's own writes them, so an encoder that is slow for a while delays the writes,
// not the grabs; on a stop the frames due until then are written (for at most kFlushLimit). Closes
// the encoder's input as it ends.
void frame_pump(std::stop_token stop, PumpHandover handover);

}  // namespace tovalin::capture
