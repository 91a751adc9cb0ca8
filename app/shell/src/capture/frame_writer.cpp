#include "capture/frame_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace tovalin::capture {
namespace {

constexpr int kPipeBytes = 1 << 20;
constexpr int kWaitStepMs = 50;
constexpr auto kStalledAfterStop = std::chrono::milliseconds(250);
constexpr auto kTakenCheckStep = std::chrono::microseconds(500);

}  // namespace

FrameWriter::FrameWriter(UniqueFd input, std::stop_token stop)
    : input_(std::move(input)), stop_(std::move(stop)) {
  // A smaller pipe only slows the pump down; the failure is not worth more than that.
  (void)::fcntl(input_.get(), F_SETPIPE_SZ, kPipeBytes);
  ::fcntl(input_.get(), F_SETFL, ::fcntl(input_.get(), F_GETFL) | O_NONBLOCK);
  int pipe_bytes = ::fcntl(input_.get(), F_GETPIPE_SZ);
  pipe_bytes_ = pipe_bytes > 0 ? static_cast<std::size_t>(pipe_bytes) : 0;
}

template <class Put>
bool FrameWriter::put(std::span<const std::uint8_t> bytes, Put put_some) {
  auto last_progress = std::chrono::steady_clock::now();
  while (!bytes.empty()) {
    ssize_t written = put_some(bytes);
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      last_progress = std::chrono::steady_clock::now();
      // Short of the whole, the pipe is full: the rest waits below until the encoder has read
      // some. Tried again at once, the write would find it full, or wait on the pipe's lock while
      // the encoder holds it to read.
      if (bytes.empty()) break;
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno != EAGAIN) {
      return false;
    }
    if (stop_.stop_requested() &&
        std::chrono::steady_clock::now() - last_progress > kStalledAfterStop) {
      return false;
    }
    pollfd ready{input_.get(), POLLOUT, 0};
    ::poll(&ready, 1, kWaitStepMs);
  }
  return true;
}

bool FrameWriter::write(std::span<const std::uint8_t> bytes) {
  return put(bytes, [&](std::span<const std::uint8_t> rest) {
    return ::write(input_.get(), rest.data(), rest.size());
  });
}

bool FrameWriter::lend(std::span<const std::uint8_t> bytes) {
  if (pipe_bytes_ == 0 || bytes.size() < pipe_bytes_) return write(bytes);
  return put(bytes, [&](std::span<const std::uint8_t> rest) {
    iovec pages{const_cast<std::uint8_t*>(rest.data()), rest.size()};
    return ::vmsplice(input_.get(), &pages, 1, SPLICE_F_NONBLOCK);
  });
}

bool FrameWriter::wait_until_taken() {
  for (;;) {
    int unread = 0;
    if (::ioctl(input_.get(), FIONREAD, &unread) != 0) return false;
    if (unread == 0) return true;
    // The read end closed: the encoder is gone and will never take the rest.
    pollfd gone{input_.get(), 0, 0};
    if (::poll(&gone, 1, 0) == 1 && (gone.revents & POLLERR)) return false;
    if (stop_.stop_requested()) return false;
    std::this_thread::sleep_for(kTakenCheckStep);
  }
}

}  // namespace tovalin::capture
