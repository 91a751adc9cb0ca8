#pragma once

#include "shell/app.h"

namespace tovalin::capture {

// The overlay window's scale factor (desktop pixels per point), or 1.0 when there is no overlay
// window or its factor cannot be read.
double macos_overlay_scale(shell::App& app);

}  // namespace tovalin::capture
