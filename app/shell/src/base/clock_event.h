#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace tovalin {

// Something that happens once, told by one thread and waited for by others with a Clock: an
// event descriptor that turns readable when the event is set, and stays so.
class ClockEvent {
 public:
  // Fails with the system's text when no descriptor can be made.
  static Result<ClockEvent> create();

  // Safe from any thread, any number of times.
  void set() const;
  bool is_set() const;
  // The descriptor that turns readable once the event is set, to wait on together with others.
  int descriptor() const { return fd_.get(); }
  // Waits until the event is set or `deadline` has come on `clock`; true when it is set.
  bool wait_until(const Clock& clock, Clock::time_point deadline) const;

 private:
  explicit ClockEvent(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace tovalin
