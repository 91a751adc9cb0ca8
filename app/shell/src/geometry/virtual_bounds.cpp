/*
 * Computes the rectangle enclosing the monitors from the smallest left and top edges and the
 * largest right and bottom edges. Each edge sum and each difference is done in 64 bits and
 * saturated to 32, so huge positions clamp instead of overflowing.
 */
#include "geometry/virtual_bounds.h"

#include <algorithm>
#include <limits>

#include "geometry/rounding.h"

namespace tovalin::geometry {

std::optional<DesktopRect> enclose_monitors(std::span<const shell::Monitor> monitors) {
  std::int32_t left = std::numeric_limits<std::int32_t>::max();
  std::int32_t top = left;
  std::int32_t right = std::numeric_limits<std::int32_t>::min();
  std::int32_t bottom = right;
  for (const auto& monitor : monitors) {
    const auto& [x, y] = monitor.position;
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, saturate_i32(std::int64_t{x} + monitor.size.width));
    bottom = std::max(bottom, saturate_i32(std::int64_t{y} + monitor.size.height));
  }
  // With no monitors, left and top stay at the int32 maximum and right and bottom at the minimum,
  // so this gives none.
  if (right <= left || bottom <= top) return std::nullopt;
  return DesktopRect{left, top, saturate_i32(std::int64_t{right} - left),
                     saturate_i32(std::int64_t{bottom} - top)};
}

std::optional<DesktopRect> virtual_bounds(shell::App& app) {
  auto monitors = app.available_monitors();
  if (!monitors) return std::nullopt;
  return enclose_monitors(*monitors);
}

}  // namespace tovalin::geometry
