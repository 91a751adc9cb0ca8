/*
 * Shows the region overlay over the whole desktop and sends it the capture mode; an overlay
 * already visible only gets the mode again.
 */
#include "main/open_overlay.h"

#include <nlohmann/json.hpp>

#include "geometry/virtual_bounds.h"

namespace tovalin {

void open_overlay(shell::App& app, const AppState& state, std::string_view mode) {
  if (state.capture_active()) return;
  auto overlay = app.get_window("overlay");
  if (!overlay) return;
  nlohmann::json payload = {{"mode", mode}};
  // Every failure below is ignored: the remaining steps still run.
  if (overlay->is_visible().value_or(false)) {
    (void)app.emit("capture-mode", payload);
    return;
  }
  // When no desktop bounds are found, the overlay keeps whatever position and size it had before.
  if (auto bounds = geometry::virtual_bounds(app)) {
    (void)overlay->set_position({bounds->x, bounds->y});
    (void)overlay->set_size(shell::size_of(*bounds));
  }
  (void)overlay->set_always_on_top(true);
  (void)overlay->show();
  (void)overlay->set_focus();
  (void)app.emit("capture-mode", payload);
}

}  // namespace tovalin
