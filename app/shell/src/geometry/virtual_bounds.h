#pragma once

#include <optional>
#include <span>

#include "base/desktop_rect.h"
#include "shell/app.h"
#include "shell/geometry_types.h"

namespace tovalin::geometry {

// The rectangle that encloses every monitor; absent when the monitors enclose no area (an empty
// list). Its width and height are at most the largest signed 32-bit value.
std::optional<DesktopRect> enclose_monitors(std::span<const shell::Monitor> monitors);

// The virtual bounds of the shell's monitor list (the same for every window); absent when the
// list cannot be read or encloses no area.
std::optional<DesktopRect> virtual_bounds(shell::App& app);

}  // namespace tovalin::geometry
