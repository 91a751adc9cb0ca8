#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/screen_capture.h"

namespace tovalin::capture {

// Whether a window is one of the program's own overlay windows: it belongs to this process and lies
// above layer 0 or is titled exactly "Capture Overlay", "Region Border" or "Recording".
bool is_own_overlay_window(const platform::WindowDescription& window, std::uint32_t own_pid);

// Leaves the program's own overlay windows out of a recording. Each window is judged once, when it
// is first seen on screen; the verdicts are kept for the recording's life.
class OverlayFilter {
 public:
  explicit OverlayFilter(std::uint32_t own_pid) : own_pid_(own_pid) {}

  // The windows on screen in the window server's order, without the own overlay windows.
  std::vector<std::uint32_t> capturable_windows(platform::ScreenSession& screen);

 private:
  std::unordered_map<std::uint32_t, bool> cache_;
  std::uint32_t own_pid_;
};

}  // namespace tovalin::capture
