#pragma once

#include <optional>

#include "base/desktop_rect.h"
#include "base/result.h"
#include "shell/app.h"

namespace tovalin {

// A converted selection: the region in desktop pixels and the scale used for it.
struct DesktopSelection {
  DesktopRect rect;
  double scale = 1.0;
};

// Converts the overlay page's selection (CSS pixels, optional device pixel ratio) to desktop
// pixels; fails with "Overlay window not found".
Result<DesktopSelection> selection_to_desktop(shell::App& app, double x, double y, double w,
                                              double h, std::optional<double> dpr);

}  // namespace tovalin
