/*
 * Places the on-screen indicators of a recording: the pill's top-left corner relative to the
 * region and desktop bounds, and the outline window's shape as four bands around the region. All
 * arithmetic runs in 64 bits and is saturated back to 32.
 */
#include "geometry/indicators.h"

#include <algorithm>

#include "geometry/rounding.h"

namespace tovalin::geometry {

shell::PhysicalPosition place_pill(const DesktopRect& region, double scale,
                                   const std::optional<DesktopRect>& bounds) {
  std::int64_t pill_w = round_i32(200 * scale), pill_h = round_i32(52 * scale);
  std::int64_t gap = round_i32(8 * scale);
  // Integer halves: the pill's centre may sit half a pixel left of the region's.
  std::int64_t x = std::int64_t{region.x} + region.w / 2 - pill_w / 2;
  std::int64_t y = std::int64_t{region.y} - (pill_h + gap);
  if (bounds) {
    std::int64_t bx = bounds->x, by = bounds->y;
    // At scale 2 the pill is 400 by 104 with a gap of 16. A region at y 50 would put the pill at
    // -70, above a top of 0, so it moves to 66.
    if (y < by) y = region.y + gap;
    // The max keeps the upper limit no lower than the lower one, which std::clamp requires, when
    // the pill is wider or taller than the bounds.
    x = std::clamp(x, bx, std::max(bx, bx + bounds->w - pill_w));
    y = std::clamp(y, by, std::max(by, by + bounds->h - pill_h));
  }
  return {saturate_i32(x), saturate_i32(y)};
}

std::vector<DesktopRect> outline_shape(const DesktopRect& region, shell::PhysicalPosition origin,
                                       std::int32_t reach) {
  if (region.empty()) return {};
  std::int32_t left = region.x - origin.x, top = region.y - origin.y;
  std::int32_t outer_w = region.w + 2 * reach;
  // The top and bottom bands span the outer width and so cover the corners; the side bands take
  // only the region's height, so no bands overlap.
  return {
      {left - reach, top - reach, outer_w, reach},
      {left - reach, top + region.h, outer_w, reach},
      {left - reach, top, reach, region.h},
      {left + region.w, top, reach, region.h},
  };
}

}  // namespace tovalin::geometry
