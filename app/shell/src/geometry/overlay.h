#pragma once

#include <optional>
#include <string_view>

#include "base/desktop_rect.h"
#include "base/result.h"
#include "shell/app.h"
#include "state/app_state.h"

namespace tovalin {

// Opens the region overlay over the whole desktop in `mode` ("record" or "screenshot") and sends
// "capture-mode" {mode}. Refuses (no window change, no event) while a recording is active; an
// overlay already visible only gets the new mode. Failures of window operations and the event are
// ignored.
void open_overlay(shell::App& app, const AppState& state, std::string_view mode);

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
