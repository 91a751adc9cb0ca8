/*
 * Turns spans into deadlines that cannot overflow, and waits on the steady clock by polling a
 * descriptor until it turns readable or the deadline passes.
 */
#include "base/clock.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

namespace tovalin {

Clock::time_point Clock::after(duration span) const {
  constexpr auto century = std::chrono::hours(100 * 365 * 24);
  // A span past a century maps to the largest time point, so adding it to now() never overflows.
  if (span > century) return time_point::max();
  return now() + span;
}

Clock::time_point SteadyClock::now() const { return std::chrono::steady_clock::now(); }

bool SteadyClock::wait_readable(int fd, time_point deadline) const {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now()).count();
    // The time left is rounded up to whole milliseconds so poll does not wake before the deadline.
    // A past deadline gives 0, which polls once, and waits longer than INT_MAX ms go on in further
    // rounds.
    int timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
    pollfd watched{fd, POLLIN, 0};
    int ready = ::poll(&watched, 1, timeout);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0 && now() >= deadline) return false;
  }
}

void SteadyClock::sleep_until(time_point deadline) const {
  std::this_thread::sleep_until(deadline);
}

}  // namespace tovalin
