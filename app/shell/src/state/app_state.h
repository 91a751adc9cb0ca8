#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace tovalin {

// The shared application state. Each field has a lock of its own, held only for one read or one
// write; the two are never held together and never while anything else is called.
class AppState {
 public:
  std::optional<std::uint64_t> recording_start_ms() const {
    std::lock_guard lock(start_mutex_);
    return recording_start_ms_;
  }
  void set_recording_start_ms(std::optional<std::uint64_t> value) {
    std::lock_guard lock(start_mutex_);
    recording_start_ms_ = value;
  }

  bool capture_active() const {
    std::lock_guard lock(active_mutex_);
    return capture_active_;
  }
  void set_capture_active(bool value) {
    std::lock_guard lock(active_mutex_);
    capture_active_ = value;
  }

 private:
  mutable std::mutex start_mutex_;
  std::optional<std::uint64_t> recording_start_ms_;
  mutable std::mutex active_mutex_;
  bool capture_active_ = false;
};

}  // namespace tovalin
