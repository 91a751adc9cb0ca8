#include "capture/frame_pump.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "capture/frame_writer.h"
#include "capture/overlay_filter.h"
#include "capture/pointer_mark.h"

namespace tovalin::capture {
namespace {

using Clock = std::chrono::steady_clock;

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

// One frame's bytes, and whether they lie in the screen's image memory (which may be lent to the
// pipe) or in a copy of the pump's own.
struct Frame {
  std::span<const std::uint8_t> bytes;
  bool lendable = false;
};

class Grabber {
 public:
  explicit Grabber(PumpHandover& handover)
      : handover_(handover),
        filter_(static_cast<std::uint32_t>(::getpid())),
        region_{handover.px, handover.py, handover.pw, handover.ph} {}

  // The region now, without the own overlay windows and with the pointer mark when asked; none
  // when the screen gives no image.
  std::optional<Frame> grab() {
    auto windows = filter_.capturable_windows(*handover_.screen);
    auto image = handover_.screen->window_image(region_, windows);
    if (!image) return std::nullopt;
    if (handover_.show_cursor) {
      auto pointer = handover_.screen->pointer_location();
      auto mark = pointer ? place_pointer_mark(*pointer, handover_.px, handover_.py, handover_.pw,
                                               handover_.ph, image->width)
                          : std::nullopt;
      if (mark) draw_pointer_mark(*image, *mark);
    }
    // A frame of the encoder's size goes straight from the image's memory, which the screen
    // leaves untouched until the next image; a fitted frame is copied.
    if (image->width == handover_.ew && image->height == handover_.eh) {
      return Frame{
          std::span<const std::uint8_t>(image->pixels).first(handover_.ew * handover_.eh * 4),
          true};
    }
    return Frame{fit_to_frame(*image, handover_.ew, handover_.eh, fitted_), false};
  }

 private:
  PumpHandover& handover_;
  OverlayFilter filter_;
  platform::PointRect region_;
  std::vector<std::uint8_t> fitted_;
};

bool write_frame(FrameWriter& writer, const Frame& frame) {
  return frame.lendable ? writer.lend(frame.bytes) : writer.write(frame.bytes);
}

}  // namespace

void frame_pump(PumpHandover handover, const std::atomic<bool>& stop) {
  block_broken_pipe_signal();
  FrameWriter writer(std::move(handover.encoder_input), stop);
  Grabber grabber(handover);
  bool clock_started = false;
  // Told once, whichever comes first: the clock started, or the pump ended without it.
  struct Announce {
    std::promise<bool>& promise;
    bool& started;
    ~Announce() {
      if (!started) promise.set_value(false);
    }
  } announce{handover.clock_started, clock_started};

  // The first frame is written before the encoder reads anything, so it shows the region as it
  // was while the encoder started; the encoder drops it. It only tells when the encoder takes
  // input: the recording's clock starts then.
  std::optional<Frame> frame;
  while (!stop.load() && !(frame = grabber.grab())) std::this_thread::sleep_for(handover.interval);
  if (!frame || !write_frame(writer, *frame) || !writer.wait_until_taken()) return;
  const auto start = Clock::now();
  clock_started = true;
  handover.clock_started.set_value(true);

  // Frame n shows the region at start + n intervals. Every interval that has begun gets a frame:
  // a pass that comes late (a slow grab, an encoder that took a while) writes its image once for
  // each interval it missed, so the video keeps to real time.
  std::uint64_t written = 0;
  while (!stop.load()) {
    if (auto grabbed = grabber.grab()) frame = grabbed;
    auto due = static_cast<std::uint64_t>((Clock::now() - start) / handover.interval) + 1;
    for (; written < due && !stop.load(); ++written) {
      if (!write_frame(writer, *frame)) return;
    }
    std::this_thread::sleep_until(start + handover.interval * static_cast<std::int64_t>(written));
  }
}

}  // namespace tovalin::capture
