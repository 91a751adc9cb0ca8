/*
 * Builds a fixed busy picture of 0xRRGGBB pixels, row by row: a noisy wave gradient, then three
 * window-like boxes with a shaded title bar and lines of random glyphs, then twelve icon squares.
 * One Random value passes through the gradient and the boxes in turn, and each call starts it from
 * the same seed, so calls of the same size give the same pixels.
 */
#include "detailed_picture.h"

#include <algorithm>
#include <cmath>

namespace tovalin::testing {
namespace {

std::uint32_t rgb(int red, int green, int blue) {
  // Clamping keeps the noise and wave overshoot out of the neighbouring channels: rgb(300, -5, 10)
  // is 0xff000a.
  auto clamp = [](int value) { return static_cast<std::uint32_t>(std::clamp(value, 0, 255)); };
  return clamp(red) << 16 | clamp(green) << 8 | clamp(blue);
}

// `alpha` of 255 parts of `ink` over `under`.
std::uint32_t blend(std::uint32_t under, std::uint32_t ink, int alpha) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int below = int(under >> shift & 0xff), above = int(ink >> shift & 0xff);
    // A per-channel weighted mean, rounded down: ink 0x20 at alpha 110 over 0xff gives (32*110 +
    // 255*145) / 255 = 158.
    out |= std::uint32_t((above * alpha + below * (255 - alpha)) / 255) << shift;
  }
  return out;
}

struct Random {
  std::uint32_t state = 12345;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    // The step wraps modulo 2^32 through unsigned arithmetic; the low 8 bits, whose periods are
    // shortest, are dropped.
    return state >> 8;
  }
};

struct Box {
  int x, y, width, height;
  std::uint32_t background, ink, accent;
};

void draw_window(std::vector<std::uint32_t>& picture, int width, int height, const Box& box,
                 Random& random) {
  int right = std::min(width, box.x + box.width), bottom = std::min(height, box.y + box.height);
  for (int y = box.y; y < bottom; ++y) {
    // The first 28 rows are a title bar that darkens by 2 per row from 225, with blue 10 above red
    // and green.
    int shade = 225 - 2 * (y - box.y);
    for (int x = box.x; x < right; ++x) {
      picture[std::size_t(y) * width + x] =
          y - box.y < 28 ? rgb(shade, shade, shade + 10) : box.background;
    }
  }
  // Lines of glyphs 7 x 12 pixels on an 8-pixel pitch, words of random length.
  for (int line = 0, top = box.y + 40; top + 12 < bottom; ++line, top += 18) {
    std::uint32_t ink = line % 5 == 0 ? box.accent : box.ink;
    // The max(1, …) keeps the modulus positive in narrow boxes; a 864-pixel box gives 20 to 102
    // glyphs.
    int length = 20 + int(random.next() % std::max(1, (box.width - 40) / 8 - 20));
    for (int glyph = 0, left = box.x + 12; glyph < length && left + 8 < right - 12;
         ++glyph, left += 8) {
      if (random.next() % 7 == 0) continue;
      std::uint32_t shape = random.next();
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 7; ++x) {
          // Bits 0 to 15 of `shape` mark a 4 x 4 grid of 2 x 3-pixel cells; even columns and each
          // cell's middle row are opaque, the rest at 110.
          if (!(shape >> ((y / 3) * 4 + x / 2) & 1)) continue;
          auto& pixel = picture[std::size_t(top + y) * width + left + x];
          pixel = blend(pixel, ink, x % 2 == 0 || y % 3 == 1 ? 255 : 110);
        }
      }
    }
  }
}

}  // namespace

std::vector<std::uint32_t> detailed_picture(int width, int height) {
  std::vector<std::uint32_t> picture(std::size_t(width) * height);
  Random random;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double wave = 0.5 + 0.25 * std::sin(x * 0.013 + std::sin(y * 0.007) * 3) +
                    0.2 * std::sin(y * 0.021 + x * 0.004);
      int noise = int(random.next() % 13) - 6;
      picture[std::size_t(y) * width + x] =
          rgb(int(wave * 180) + noise + 30, int(wave * 120 + y * 0.05) + noise,
              int(200 - wave * 90) + noise);
    }
  }
  const Box windows[] = {
      {40, 30, width * 45 / 100, height * 60 / 100, 0xffffff, 0x202020, 0x1a5fb4},
      {width / 2, 60, width * 45 / 100, height * 40 / 100, 0x1e1e2e, 0xcdd6f4, 0x89b4fa},
      {width / 5, height / 2, width / 2, height * 45 / 100, 0xf4f4f0, 0x303030, 0xa51d2d},
  };
  for (const auto& box : windows) draw_window(picture, width, height, box, random);
  for (int icon = 0; icon < 12; ++icon) {
    // Icons stand in two columns, 70 pixels per row upward from height - 80; `top` goes below zero
    // on short pictures, hence the max.
    int left = 20 + icon % 2 * 60, top = height - 80 - icon / 2 * 70;
    for (int y = std::max(0, top); y < std::min(height, top + 48); ++y) {
      for (int x = left; x < std::min(width, left + 48); ++x) {
        picture[std::size_t(y) * width + x] =
            rgb(40 * icon + (x - left) * 3, (y - top) * 5, 255 - icon * 15);
      }
    }
  }
  return picture;
}

}  // namespace tovalin::testing
