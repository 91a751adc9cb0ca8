#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

#include "base/clock.h"
#include "base/unique_fd.h"

namespace tovalin::testing {

// Which waits on a FakeClock a test lets pass: those of one thread only, or of any, each for at
// most `longest` from the time it was waited at.
struct Waits {
  std::optional<std::thread::id> thread;
  Clock::duration longest = Clock::duration::max();
};

// A clock whose time moves only when the test moves it. A wait on it ends when its descriptor
// turns readable or when the test has moved the time past its deadline; the test can tell when
// something waits, for which deadline, and on which thread.
class FakeClock final : public Clock {
 public:
  FakeClock() : wake_(make_wake()) {}

  time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  bool wait_readable(int fd, time_point deadline) const override {
    for (;;) {
      std::shared_ptr<Wake> wake;
      std::multiset<Waiter>::iterator waiting;
      {
        std::lock_guard lock(mutex_);
        if (readable(fd, 0)) return true;
        if (now_ >= deadline) return false;
        wake = wake_;
        waiting = waiters_.insert({deadline, deadline - now_, std::this_thread::get_id()});
      }
      waiter_came_.notify_all();
      pollfd watched[2] = {{wake->read.get(), POLLIN, 0}, {fd, POLLIN, 0}};
      int ready;
      while ((ready = ::poll(watched, 2, kStuckMs)) < 0 && errno == EINTR) {
      }
      if (ready == 0) {
        // Nothing has moved the time or ended the wait for so long that nothing will: the test is
        // stuck, and fails here rather than hang.
        std::fputs("FakeClock: a wait has been left waiting for a minute of real time\n", stderr);
        std::abort();
      }
      std::lock_guard lock(mutex_);
      waiters_.erase(waiting);
    }
  }

  void sleep_until(time_point deadline) const override { (void)wait_readable(-1, deadline); }

  // Moves the time on by `step`; every wait whose deadline has come then ends.
  void advance(duration step) {
    std::shared_ptr<Wake> woken;
    {
      std::lock_guard lock(mutex_);
      now_ += step;
      woken = std::exchange(wake_, make_wake());
    }
    woken->write.reset();  // every wait on it sees the end of the pipe
  }

  // Waits, in real time and at most `limit`, until something waits on this clock for a deadline
  // that has not come; that earliest deadline, or none.
  std::optional<time_point> next_deadline(
      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    std::optional<time_point> found;
    waiter_came_.wait_for(lock, limit, [&] { return (found = earliest()).has_value(); });
    return found;
  }

  // Moves the time to the earliest deadline of the `passing` waits once one waits, or gives up
  // when `stop` is asked for; true when it moved.
  bool advance_to_next_deadline(std::stop_token stop, const Waits& passing = {}) {
    std::optional<time_point> found;
    {
      std::unique_lock lock(mutex_);
      if (!waiter_came_.wait(lock, stop, [&] { return (found = earliest(passing)).has_value(); })) {
        return false;
      }
    }
    advance(*found - now());
    return true;
  }

 private:
  struct Wake {
    UniqueFd read, write;
  };
  struct Waiter {
    time_point deadline;
    duration span;  // from the time it was waited at
    std::thread::id thread;
    bool operator<(const Waiter& other) const { return deadline < other.deadline; }
  };
  static std::shared_ptr<Wake> make_wake() {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    return std::make_shared<Wake>(Wake{UniqueFd(fds[0]), UniqueFd(fds[1])});
  }
  static bool readable(int fd, int timeout) {
    if (fd < 0) return false;
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, timeout) > 0;
  }
  // With the lock held.
  std::optional<time_point> earliest(const Waits& passing = {}) const {
    for (const auto& waiter : waiters_) {
      if (waiter.deadline <= now_ || waiter.span > passing.longest) continue;
      if (passing.thread && waiter.thread != *passing.thread) continue;
      return waiter.deadline;
    }
    return std::nullopt;
  }

  static constexpr int kStuckMs = 60'000;

  mutable std::mutex mutex_;
  mutable std::condition_variable_any waiter_came_;
  mutable std::multiset<Waiter> waiters_;
  time_point now_{std::chrono::hours(1)};
  std::shared_ptr<Wake> wake_;
};

// For the scope's life, every limit waited for on `clock` passes at once, or only the `passing`
// ones: what a limit does when it passes is then tested in no time.
class TimeFlies {
 public:
  explicit TimeFlies(FakeClock& clock, Waits passing = {})
      : thread_([&clock, passing](std::stop_token stop) {
          while (clock.advance_to_next_deadline(stop, passing)) {
          }
        }) {}

 private:
  std::jthread thread_;
};

}  // namespace tovalin::testing
