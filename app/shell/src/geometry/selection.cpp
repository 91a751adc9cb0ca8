/*
 * Looks up the overlay window, takes its scale from choose_scale (the page's device pixel ratio or
 * the window's scale factor), and converts the CSS selection to desktop pixels.
 */
#include "geometry/selection.h"

#include "geometry/css_rect.h"

namespace tovalin {

Result<DesktopSelection> selection_to_desktop(shell::App& app, double x, double y, double w,
                                              double h, std::optional<double> dpr) {
  auto overlay = app.get_window("overlay");
  if (!overlay) return fail("Overlay window not found");
  double scale = geometry::choose_scale(dpr, overlay->scale_factor());
  return DesktopSelection{geometry::css_rect_to_desktop(app, *overlay, dpr, x, y, w, h), scale};
}

}  // namespace tovalin
