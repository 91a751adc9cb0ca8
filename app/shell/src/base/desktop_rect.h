#pragma once

#include <cstdint>

namespace tovalin {

// A rectangle in desktop pixels (the physical pixels of the space that spans every monitor): its
// top-left corner and its size. A window's shape is made of these too, counted from the window's
// own corner. What is measured in points (fractions of desktop pixels) has rectangles of doubles.
struct DesktopRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  bool operator==(const DesktopRect&) const = default;
};

}  // namespace tovalin
