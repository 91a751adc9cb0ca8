#include "base/clock_event.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>

#include "base/os_error.h"

namespace tovalin {

Result<ClockEvent> ClockEvent::create() {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return fail(os_error_text(errno));
  return ClockEvent(UniqueFd(fd));
}

void ClockEvent::set() const {
  // Nothing reads the counter, so it stays readable; a write fails only when the counter is full,
  // which leaves it readable too: the failure is ignored.
  std::uint64_t one = 1;
  (void)!::write(fd_.get(), &one, sizeof one);
}

bool ClockEvent::is_set() const {
  pollfd watched{fd_.get(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&watched, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

bool ClockEvent::wait_until(const Clock& clock, Clock::time_point deadline) const {
  return clock.wait_readable(fd_.get(), deadline);
}

}  // namespace tovalin
