#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace tovalin {

// The shared application state. One lock for both fields, so that a reader never sees a recording
// as running without its start time or the other way round. It is held only for one read or one
// write, and nothing else is called while it is held: it is the innermost lock, which callers may
// take with their own held (ActiveRecording does).
class AppState {
 public:
  std::optional<std::uint64_t> recording_start_ms() const {
    std::lock_guard lock(mutex_);
    return recording_start_ms_;
  }
  void set_recording_start_ms(std::optional<std::uint64_t> value) {
    std::lock_guard lock(mutex_);
    recording_start_ms_ = value;
  }

  bool capture_active() const {
    std::lock_guard lock(mutex_);
    return capture_active_;
  }
  void set_capture_active(bool value) {
    std::lock_guard lock(mutex_);
    capture_active_ = value;
  }

  // A recording that began at `start_ms`, or none: both fields in one step.
  void set_recording(std::optional<std::uint64_t> start_ms) {
    std::lock_guard lock(mutex_);
    capture_active_ = start_ms.has_value();
    recording_start_ms_ = start_ms;
  }

 private:
  mutable std::mutex mutex_;
  bool capture_active_ = false;
  std::optional<std::uint64_t> recording_start_ms_;
};

}  // namespace tovalin
