#pragma once

#include <optional>

#include "base/desktop_rect.h"
#include "base/result.h"
#include "shell/app.h"
#include "shell/window.h"

namespace tovalin::geometry {

// Desktop pixels per CSS pixel: `dpr` when it is finite and inside (0.05, 20), else the overlay
// window's factor when that is a positive finite number, else 1.0.
double choose_scale(std::optional<double> dpr, const Result<double>& window_factor);

// Converts a CSS selection of the overlay window to desktop pixels: scaled, moved by the window's
// content position, each edge rounded, and clamped to the virtual bounds when there are any.
DesktopRect css_rect_to_desktop(shell::App& app, shell::Window& overlay, std::optional<double> dpr,
                                double x, double y, double w, double h);

}  // namespace tovalin::geometry
