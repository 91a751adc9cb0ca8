#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/desktop_rect.h"
#include "shell/geometry_types.h"

namespace tovalin::geometry {

// Where the recording pill goes for a recorded region (desktop pixels) at `scale` desktop pixels
// per CSS pixel: centred above the region with a gap, or just inside its top edge when there is no
// room above, and kept on the desktop when there are bounds.
shell::PhysicalPosition place_pill(const DesktopRect& region, double scale,
                                   const std::optional<DesktopRect>& bounds);

// How far the region outline's drawing reaches outside the region, in CSS pixels: the glow's
// stroke, 8 wide, centred 2 outside the region's edge.
inline constexpr double kOutlineReach = 6;

// The outline window's shape for a region: the ring `reach` desktop pixels wide around the
// region and nothing of the region itself, in the coordinates of a window whose top-left corner
// lies at `origin`. Four bands (top, bottom, left, right); none for an empty region.
std::vector<DesktopRect> outline_shape(const DesktopRect& region, shell::PhysicalPosition origin,
                                       std::int32_t reach);

}  // namespace tovalin::geometry
