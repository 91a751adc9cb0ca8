/*
 * Guards the single running recording with a mutex, so that activate and both claim forms change
 * it together with the application state's recording time. Both claims share take, which runs
 * under the lock they hold.
 */
#include "capture/active_recording.h"

namespace tovalin::capture {

Status ActiveRecording::activate(std::shared_ptr<Recording> recording, AppState& state,
                                 std::uint64_t start_ms) {
  std::lock_guard lock(mutex_);
  if (recording_) return fail("a recording is already running");
  recording_ = std::move(recording);
  state.set_recording(start_ms);
  return {};
}

std::shared_ptr<Recording> ActiveRecording::claim(AppState& state) {
  std::lock_guard lock(mutex_);
  return take(state);
}

std::shared_ptr<Recording> ActiveRecording::claim(AppState& state, const Recording& recording) {
  std::lock_guard lock(mutex_);
  // The recordings are compared by address, so a finish flow for an older recording cannot claim a
  // newer one.
  if (recording_.get() != &recording) return nullptr;
  return take(state);
}

std::shared_ptr<Recording> ActiveRecording::take(AppState& state) {
  if (!recording_) return nullptr;
  state.set_recording(std::nullopt);
  return std::move(recording_);
}

bool ActiveRecording::running() const {
  std::lock_guard lock(mutex_);
  return recording_ != nullptr;
}

}  // namespace tovalin::capture
