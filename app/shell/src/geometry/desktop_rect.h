#pragma once

#include <cstdint>

namespace tovalin {

// A region in desktop pixels: the top-left corner and the size.
struct DesktopRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool operator==(const DesktopRect&) const = default;
};

}  // namespace tovalin
