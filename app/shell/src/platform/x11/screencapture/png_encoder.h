#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace tovalin::platform::x11 {

// A PNG file as a list of byte strings to be written one after the other.
using PngPieces = std::vector<std::vector<std::uint8_t>>;

// Encodes rows of 32-bit pixels (blue, green, red, unused, in memory order) as an 8-bit RGB PNG.
// `pixels` holds `height` rows `stride` bytes apart. Large images are cut into bands of rows that
// up to `threads` threads filter and compress at once: each band is a run of whole deflate blocks
// ending on a byte boundary, so that the bands, one after the other, make the one zlib stream
// that a PNG's image data is.
Result<PngPieces> encode_png(std::span<const std::uint8_t> pixels, std::size_t stride,
                             unsigned width, unsigned height, unsigned threads);

}  // namespace tovalin::platform::x11
