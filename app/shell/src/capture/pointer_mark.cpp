/*
 * Places and paints a round pointer mark into a captured BGRA image. place_pointer_mark maps the
 * pointer from points to image pixels, and draw_pointer_mark blends an anti-aliased disc and its
 * outline over each pixel of the mark's bounding square, clipped to the image.
 */
#include "capture/pointer_mark.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tovalin::capture {
namespace {

// A premultiplied colour in the image's byte order: blue, green, red, alpha.
using Colour = std::array<double, 4>;

constexpr Colour premultiplied(double red, double green, double blue, double alpha) {
  // With white at 0.85 alpha, every component becomes 0.85.
  return {blue * alpha, green * alpha, red * alpha, alpha};
}

constexpr Colour kFill = premultiplied(1.0, 1.0, 1.0, 0.85);
constexpr Colour kStroke = premultiplied(0.1, 0.1, 0.12, 0.9);

void blend(std::uint8_t* pixel, const Colour& colour, double coverage) {
  if (coverage <= 0) return;
  // Source-over for premultiplied pixels: the colour scaled by coverage, plus the old value times
  // one minus the covered alpha. kFill at full coverage over black gives lround(0.85 * 255) = 217
  // in each channel.
  double keep = 1.0 - colour[3] * coverage;
  for (int channel = 0; channel < 4; ++channel) {
    double value = colour[channel] * 255.0 * coverage + pixel[channel] * keep;
    pixel[channel] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0l, 255l));
  }
}

}  // namespace

std::optional<MarkPlacement> place_pointer_mark(const platform::Point& pointer, double px,
                                                double py, double pw, double ph,
                                                std::uint32_t image_width) {
  double dx = pointer.x - px;
  double dy = pointer.y - py;
  // The width check keeps the division below from dividing by zero or flipping sign when pw is 0
  // and the pointer sits on px.
  if (dx < 0 || dx > pw || dy < 0 || dy > ph || pw <= 0) return std::nullopt;
  // The factor comes from the width alone and is used for y as well: an image 1600 pixels wide
  // over 800 points gives 2 pixels per point.
  double k = image_width / pw;
  return MarkPlacement{k * dx, k * dy, k};
}

void draw_pointer_mark(platform::ScreenImage& image, const MarkPlacement& mark) {
  double radius = 9.0 * mark.pixels_per_point;
  double half_line = mark.pixels_per_point;  // the outline is 2 points wide, centred on the edge
  // The extra pixel holds the half-pixel soft edges of both coverages.
  double reach = radius + half_line + 1.0;
  int left = std::max(0, static_cast<int>(std::floor(mark.x - reach)));
  int top = std::max(0, static_cast<int>(std::floor(mark.y - reach)));
  int right = std::min(static_cast<int>(image.width), static_cast<int>(std::ceil(mark.x + reach)));
  int bottom =
      std::min(static_cast<int>(image.height), static_cast<int>(std::ceil(mark.y + reach)));
  for (int row = top; row < bottom; ++row) {
    for (int column = left; column < right; ++column) {
      // Distance is measured from the pixel's centre, and coverage ramps over one pixel: a centre
      // exactly on the radius gets 0.5 fill and full stroke.
      double distance = std::hypot(column + 0.5 - mark.x, row + 0.5 - mark.y);
      auto* pixel =
          image.pixels.data() + (static_cast<std::size_t>(row) * image.width + column) * 4;
      blend(pixel, kFill, std::clamp(radius - distance + 0.5, 0.0, 1.0));
      // The stroke is blended after the fill so that the outline lies on top.
      blend(pixel, kStroke, std::clamp(half_line - std::abs(distance - radius) + 0.5, 0.0, 1.0));
    }
  }
}

}  // namespace tovalin::capture
