#include "capture/frame_pump.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "capture/encoder_feed.h"
#include "capture/encoder_frames.h"
#include "capture/frame_queue.h"
#include "capture/frame_writer.h"
#include "capture/overlay_filter.h"
#include "capture/pointer_mark.h"

namespace tovalin::capture {
namespace {

// The grabbed images waiting for the encoder: a second's worth, within 512 MiB (a second at
// 1080p60). An encoder opening an audio input takes no frame for a second or more; the memory of
// the buffers is only made as the queue grows that deep.
constexpr std::size_t kQueueBytes = std::size_t{512} << 20;
// Buffers kept ready beyond the deepest the queue has been, so that a writer falling behind for
// a few frames finds them made; past those, a grab makes its buffer's memory as it fills it.
constexpr std::size_t kReadyAhead = 4;
// How much of that is made ready at a time: before the first grab between two looks at the stop,
// and then after each grab.
constexpr std::size_t kTouchStep = std::size_t{2} << 20;

// A write to an encoder that has gone must fail with EPIPE, not end the program.
void block_broken_pipe_signal() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// The image as a frame of the encoder's size: the whole image when it has that size, else its
// top-left part, black where it is smaller.
void fit_to_frame(const platform::ScreenImage& image, std::size_t ew, std::size_t eh,
                  std::span<std::uint8_t> frame) {
  if (image.width == ew && image.height == eh) {
    std::memcpy(frame.data(), image.pixels.data(), frame.size());
    return;
  }
  std::memset(frame.data(), 0, frame.size());
  std::size_t rows = std::min<std::size_t>(image.height, eh);
  std::size_t row_bytes = std::min<std::size_t>(image.width, ew) * 4;
  for (std::size_t row = 0; row < rows; ++row) {
    std::memcpy(frame.data() + row * ew * 4, image.pixels.data() + row * image.width * 4,
                row_bytes);
  }
}

class Grabber {
 public:
  explicit Grabber(PumpHandover& handover)
      : handover_(handover),
        filter_(static_cast<std::uint32_t>(::getpid())),
        region_{handover.px, handover.py, handover.pw, handover.ph} {}

  // Puts the region as it is now into `frame`, without the own overlay windows and with the
  // pointer mark when asked; answers the moment the image shows (halfway through reading it), or
  // none when the screen gives no image. An image of the frame's size is grabbed into it in place.
  std::optional<FrameClock::time_point> grab_into(platform::ImageBuffer& frame) {
    auto windows = filter_.capturable_windows(*handover_.screen);
    auto before = FrameClock::now();
    auto image = handover_.screen->window_image_into(region_, windows, frame);
    if (!image) return std::nullopt;
    auto taken = before + (FrameClock::now() - before) / 2;
    if (handover_.show_cursor) {
      auto pointer = handover_.screen->pointer_location();
      auto mark = pointer ? place_pointer_mark(*pointer, handover_.px, handover_.py, handover_.pw,
                                               handover_.ph, image->width)
                          : std::nullopt;
      if (mark) draw_pointer_mark(*image, *mark);
    }
    if (image->pixels.data() != frame.bytes().data()) {
      fit_to_frame(*image, handover_.ew, handover_.eh, frame.bytes());
    }
    return taken;
  }

 private:
  PumpHandover& handover_;
  OverlayFilter filter_;
  platform::PointRect region_;
};

// Grabs at every point of the grid, into a free buffer of the queue; a grab that runs late skips
// the points it missed but the last, and a queue whose buffers are all in use (the encoder lags)
// skips grabs: the writer repeats the nearest image for those frames.
void grab_on_schedule(Grabber& grabber, FrameQueue& queue, FrameGrid grid,
                      const std::stop_token& stop) {
  for (std::int64_t point = 0; !stop.stop_requested() && !queue.writer_ended();) {
    std::this_thread::sleep_until(grid.start + grid.interval * point);
    if (stop.stop_requested()) return;
    if (auto slot = queue.take_free()) {
      auto taken = grabber.grab_into(queue.buffer(*slot));
      if (taken) {
        queue.push(QueuedFrame{*slot, *taken});
      } else {
        queue.give_back(*slot);
      }
    }
    (void)queue.touch_ahead(kReadyAhead, kTouchStep);
    // A point already begun is grabbed at once: late, its image is still the nearest to it.
    auto begun = (FrameClock::now() - grid.start) / grid.interval;
    point = std::max(point + 1, static_cast<std::int64_t>(begun));
  }
}

}  // namespace

void frame_pump(std::stop_token stop, PumpHandover handover) {
  block_broken_pipe_signal();
  FrameWriter writer(std::move(handover.encoder_input), stop);
  Grabber grabber(handover);
  const std::size_t frame_bytes = handover.ew * handover.eh * 4;
  const auto second = static_cast<std::size_t>(std::chrono::seconds(1) / handover.interval);
  bool clock_started = false;
  // Told once, whichever comes first: the clock started, or the pump ended without it.
  struct Announce {
    std::function<void(bool)>& tell;
    bool& started;
    ~Announce() {
      if (!started) tell(false);
    }
  } announce{handover.clock_started, clock_started};
  const std::size_t slots = FrameQueue::slots_within(frame_bytes, second, kQueueBytes);
  auto made = FrameQueue::create(slots, [&] {
    return handover.screen->create_buffer(static_cast<std::uint32_t>(handover.ew),
                                          static_cast<std::uint32_t>(handover.eh));
  });
  auto frames = EncoderFrames::create(handover.ew, handover.eh);
  if (!made || !frames) return;  // no memory for frames: the encoder's input closes and it ends
  FrameQueue& queue = *made;

  // The first buffers' memory is made ready first, so that no grab waits for the system to
  // provide its pages; all of them when the queue is bound to fill, and making memory would take
  // the grabs' time just while the encoder catches up. Then the first frame is written before the
  // encoder reads anything, so it shows the region as it was while the encoder started; the
  // encoder drops it. It only tells when the encoder takes input: the recording's clock starts
  // then.
  const std::size_t ready_first = handover.encoder_starts_late ? slots : kReadyAhead;
  while (!stop.stop_requested() && queue.touch_ahead(ready_first, kTouchStep)) {
  }
  const auto first = queue.take_free();
  if (!first) return;
  std::optional<FrameClock::time_point> taken;
  while (!stop.stop_requested() && !(taken = grabber.grab_into(queue.buffer(*first)))) {
    std::this_thread::sleep_for(handover.interval);
  }
  if (!taken) return;
  frames->convert(queue.bytes(*first));
  queue.give_back(*first);
  if (!writer.lend(frames->lend()) || !writer.wait_until_taken()) return;
  const FrameGrid grid{FrameClock::now(), handover.interval};
  clock_started = true;
  handover.clock_started(true);

  // Grabbing keeps to the grid while the writer feeds the encoder at its own pace, so that an
  // encoder that takes a while (x264 on its first frames) delays the writes, not the grabs.
  std::thread feeder;
  try {
    feeder = std::thread(feed_encoder, grid, std::ref(queue), std::ref(*frames), std::ref(writer),
                         *taken);
  } catch (const std::system_error&) {
    return;  // no thread to write: the encoder's input closes and it ends the file
  }
  grab_on_schedule(grabber, queue, grid, stop);
  // The recording ends at the grid's point before the stop was seen, the nearest moment to the
  // stop that the pump can tell.
  queue.close(grid.start + grid.interval * ((FrameClock::now() - grid.start) / grid.interval));
  feeder.join();
}

}  // namespace tovalin::capture
