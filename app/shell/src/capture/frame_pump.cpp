#include "capture/frame_pump.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "capture/frame_writer.h"
#include "capture/overlay_filter.h"
#include "capture/pointer_mark.h"

namespace tovalin::capture {
namespace {

// A write to an encoder that has gone must fail with EPIPE, not end the program.
void block_broken_pipe_signal() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// An image of another size than the frame: its top-left part, black where it is smaller.
std::span<const std::uint8_t> fit_to_frame(const platform::ScreenImage& image, std::size_t ew,
                                           std::size_t eh, std::vector<std::uint8_t>& frame) {
  frame.assign(ew * eh * 4, 0);
  std::size_t rows = std::min<std::size_t>(image.height, eh);
  std::size_t row_bytes = std::min<std::size_t>(image.width, ew) * 4;
  for (std::size_t row = 0; row < rows; ++row) {
    std::memcpy(frame.data() + row * ew * 4, image.pixels.data() + row * image.width * 4,
                row_bytes);
  }
  return frame;
}

}  // namespace

void frame_pump(PumpHandover handover, const std::atomic<bool>& stop) {
  block_broken_pipe_signal();
  using Clock = std::chrono::steady_clock;
  OverlayFilter filter(static_cast<std::uint32_t>(::getpid()));
  FrameWriter writer(std::move(handover.encoder_input), stop);
  const platform::PointRect region{handover.px, handover.py, handover.pw, handover.ph};
  std::vector<std::uint8_t> fitted;
  // Passes start on a fixed schedule, so that the time slept past each deadline does not add up;
  // a pass that overruns its interval moves the schedule on instead of being made up for.
  auto next_pass = Clock::now();
  while (!stop.load()) {
    auto windows = filter.capturable_windows(*handover.screen);
    if (auto image = handover.screen->window_image(region, windows)) {
      if (handover.show_cursor) {
        auto pointer = handover.screen->pointer_location();
        auto mark = pointer ? place_pointer_mark(*pointer, handover.px, handover.py, handover.pw,
                                                 handover.ph, image->width)
                            : std::nullopt;
        if (mark) draw_pointer_mark(*image, *mark);
      }
      bool exact = image->width == handover.ew && image->height == handover.eh;
      // A frame of the encoder's size goes straight from the image's memory, which the screen
      // leaves untouched until the next image; a fitted frame is copied.
      bool written = exact ? writer.lend(std::span<const std::uint8_t>(image->pixels)
                                             .first(handover.ew * handover.eh * 4))
                           : writer.write(fit_to_frame(*image, handover.ew, handover.eh, fitted));
      if (!written) break;
    }
    next_pass += handover.interval;
    auto now = Clock::now();
    if (now < next_pass) {
      std::this_thread::sleep_until(next_pass);
    } else {
      next_pass = now;
    }
  }
}

}  // namespace tovalin::capture
