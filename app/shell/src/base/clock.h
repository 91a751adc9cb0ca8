#pragma once

#include <chrono>

namespace tovalin {

// The time that limits are measured in, and the waits for them. Whatever waits for a limit asks
// the Clock it was given, never the system, so that a test can let a limit pass at once. Every
// wait is on a file descriptor (a child's process descriptor, an event's), which a clock of any
// kind can wait on together with its own time.
class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  virtual time_point now() const = 0;
  // Waits until `fd` is readable (or its other end has gone) or `deadline` has come; true when
  // readable. A deadline that has come already only asks whether it is readable.
  virtual bool wait_readable(int fd, time_point deadline) const = 0;
  // Waits until `deadline` has come.
  virtual void sleep_until(time_point deadline) const = 0;

  // `now() + span`, where a span beyond a century means "no limit" and must not overflow.
  time_point after(duration span) const;
};

// The system's monotonic clock.
class SteadyClock final : public Clock {
 public:
  time_point now() const override;
  bool wait_readable(int fd, time_point deadline) const override;
  void sleep_until(time_point deadline) const override;
};

}  // namespace tovalin
