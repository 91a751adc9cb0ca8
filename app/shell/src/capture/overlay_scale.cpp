/*
 * Reads the overlay window's scale factor, falling back to 1.0.
 */
#include "capture/overlay_scale.h"

namespace tovalin::capture {

double macos_overlay_scale(shell::App& app) {
  auto overlay = app.get_window("overlay");
  if (!overlay) return 1.0;
  return overlay->scale_factor().value_or(1.0);
}

}  // namespace tovalin::capture
