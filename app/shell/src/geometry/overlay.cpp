/*
 * Shows the selection overlay and converts its selections. Opening it announces the mode to the
 * page and, when the overlay is hidden, first spreads it over the virtual desktop. Converting a
 * selection also returns the scale that was used.
 */
#include "geometry/overlay.h"

#include <nlohmann/json.hpp>

#include "geometry/css_rect.h"
#include "geometry/virtual_bounds.h"

namespace tovalin {

void open_overlay(shell::App& app, const AppState& state, std::string_view mode) {
  // While a capture runs, the overlay is left as it is.
  if (state.capture_active()) return;
  auto overlay = app.get_window("overlay");
  if (!overlay) return;
  nlohmann::json payload = {{"mode", mode}};
  // Every failure below is ignored: the remaining steps still run.
  if (overlay->is_visible().value_or(false)) {
    (void)app.emit("capture-mode", payload);
    return;
  }
  if (auto bounds = geometry::virtual_bounds(app)) {
    (void)overlay->set_position({bounds->x, bounds->y});
    (void)overlay->set_size(shell::size_of(*bounds));
  }
  (void)overlay->set_always_on_top(true);
  (void)overlay->show();
  (void)overlay->set_focus();
  (void)app.emit("capture-mode", payload);
}

Result<DesktopSelection> selection_to_desktop(shell::App& app, double x, double y, double w,
                                              double h, std::optional<double> dpr) {
  auto overlay = app.get_window("overlay");
  if (!overlay) return fail("Overlay window not found");
  // The same choice css_rect_to_desktop makes internally, so the caller receives the factor the
  // rectangle was converted with.
  double scale = geometry::choose_scale(dpr, overlay->scale_factor());
  return DesktopSelection{geometry::css_rect_to_desktop(app, *overlay, dpr, x, y, w, h), scale};
}

}  // namespace tovalin
