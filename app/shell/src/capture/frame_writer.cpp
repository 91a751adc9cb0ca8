#include "capture/frame_writer.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>

namespace tovalin::capture {
namespace {

constexpr int kPipeBytes = 1 << 20;
constexpr int kWaitStepMs = 50;
constexpr auto kStalledAfterStop = std::chrono::milliseconds(250);

}  // namespace

FrameWriter::FrameWriter(UniqueFd input, const std::atomic<bool>& stop)
    : input_(std::move(input)), stop_(stop) {
  // A smaller pipe only slows the pump down; the failure is not worth more than that.
  (void)::fcntl(input_.get(), F_SETPIPE_SZ, kPipeBytes);
  ::fcntl(input_.get(), F_SETFL, ::fcntl(input_.get(), F_GETFL) | O_NONBLOCK);
}

bool FrameWriter::write(std::span<const std::uint8_t> bytes) {
  auto last_progress = std::chrono::steady_clock::now();
  while (!bytes.empty()) {
    ssize_t written = ::write(input_.get(), bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      last_progress = std::chrono::steady_clock::now();
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return false;
    if (stop_.load() && std::chrono::steady_clock::now() - last_progress > kStalledAfterStop) {
      return false;
    }
    pollfd ready{input_.get(), POLLOUT, 0};
    ::poll(&ready, 1, kWaitStepMs);
  }
  return true;
}

}  // namespace tovalin::capture
