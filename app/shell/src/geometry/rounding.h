#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tovalin::geometry {

// Converts to signed 32-bit with saturation; not-a-number gives 0.
inline std::int32_t saturate_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (value >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

inline std::int32_t saturate_i32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

// Rounds to the nearest integer, halves away from zero, saturating at the signed 32-bit limits.
inline std::int32_t round_i32(double value) { return saturate_i32(std::round(value)); }

// A desktop-pixel value in points: divided by the overlay scale and rounded half away from zero.
inline std::int32_t to_points(std::int32_t desktop_pixels, double scale) {
  return round_i32(desktop_pixels / scale);
}

}  // namespace tovalin::geometry
