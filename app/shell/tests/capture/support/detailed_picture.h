#pragma once

#include <cstdint>
#include <vector>

namespace tovalin::testing {

// A busy desktop of `width` x `height` pixels as 0xRRGGBB values, row by row, the same at every
// call: a photo-like wallpaper with noise, windows of small anti-aliased glyphs on flat light and
// dark backgrounds with shaded title bars, and a column of shaded icons. Screenshots of it cost
// what those of a real desktop cost, and any misplaced pixel shows.
std::vector<std::uint32_t> detailed_picture(int width, int height);

}  // namespace tovalin::testing
