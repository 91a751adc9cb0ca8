#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/result.h"
#include "capture/recording.h"
#include "state/app_state.h"

namespace tovalin::capture {

// The recording that runs now. It changes hands only together with the application state's
// capture-active flag and start time, under one lock, so that a stop request either takes the
// running recording (and only it ever does) or finds none: whoever claims a recording runs its one
// finish flow, and a recording started after that claim can never be reached by that flow.
class ActiveRecording {
 public:
  // Makes `recording` the running one: sets the capture-active flag and the start time `start_ms`
  // in one step. Fails when a recording already runs; nothing changes then.
  Status activate(std::shared_ptr<Recording> recording, AppState& state, std::uint64_t start_ms);
  // Takes the running recording out and clears the flag and the start time in one step; null when
  // no recording runs, and then nothing changes.
  std::shared_ptr<Recording> claim(AppState& state);
  // The same, only when the running recording is `recording`; else null, and nothing changes.
  std::shared_ptr<Recording> claim(AppState& state, const Recording& recording);
  bool running() const;

 private:
  // With the lock held.
  std::shared_ptr<Recording> take(AppState& state);

  mutable std::mutex mutex_;
  std::shared_ptr<Recording> recording_;
};

}  // namespace tovalin::capture
