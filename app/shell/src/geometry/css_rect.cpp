/*
 * Maps a selection made in CSS pixels on the overlay window onto desktop pixels. It picks a scale
 * from the page's ratio or the window's factor, then offsets by the window's position. Each edge
 * is rounded separately, and the result is clipped to the virtual desktop when its bounds are
 * known.
 */
#include "geometry/css_rect.h"

#include <algorithm>
#include <cmath>

#include "geometry/rounding.h"
#include "geometry/virtual_bounds.h"

namespace tovalin::geometry {

double choose_scale(std::optional<double> dpr, const Result<double>& window_factor) {
  // The bounds are strict: a dpr of exactly 0.05 falls through to the window's factor.
  if (dpr && std::isfinite(*dpr) && *dpr > 0.05 && *dpr < 20.0) return *dpr;
  if (window_factor && std::isfinite(*window_factor) && *window_factor > 0.0) return *window_factor;
  return 1.0;
}

DesktopRect css_rect_to_desktop(shell::App& app, shell::Window& overlay, std::optional<double> dpr,
                                double x, double y, double w, double h) {
  double scale = choose_scale(dpr, overlay.scale_factor());
  auto origin = overlay.inner_position();
  // The outer position stands in when the content position is unknown, and (0,0) when neither is.
  if (!origin) origin = overlay.outer_position();
  auto [px, py] = origin.value_or(shell::PhysicalPosition{});

  double left_f = x * scale + px;
  double top_f = y * scale + py;
  // Edges are rounded rather than sizes, so the width follows from them. At scale 1.5 with origin
  // 0, x 10.3 and w 10 give left 15 (from 15.45) and right 30 (from 30.45), so the width is 15.
  std::int64_t left = round_i32(left_f);
  std::int64_t top = round_i32(top_f);
  std::int64_t right = round_i32(left_f + w * scale);
  std::int64_t bottom = round_i32(top_f + h * scale);

  auto bounds = virtual_bounds(app);
  if (!bounds) {
    return DesktopRect{saturate_i32(left), saturate_i32(top), saturate_i32(right - left),
                       saturate_i32(bottom - top)};
  }
  // The rectangle is clipped to the bounds and a size never goes negative. With bounds from 0 and
  // 1920 wide, left -10 and right 100 become x 0 and width 100.
  std::int64_t clamped_x = std::max<std::int64_t>(left, bounds->x);
  std::int64_t clamped_y = std::max<std::int64_t>(top, bounds->y);
  std::int64_t width = std::max<std::int64_t>(
      0, std::min<std::int64_t>(right, std::int64_t{bounds->x} + bounds->w) - clamped_x);
  std::int64_t height = std::max<std::int64_t>(
      0, std::min<std::int64_t>(bottom, std::int64_t{bounds->y} + bounds->h) - clamped_y);
  return DesktopRect{saturate_i32(clamped_x), saturate_i32(clamped_y), saturate_i32(width),
                     saturate_i32(height)};
}

}  // namespace tovalin::geometry
