#pragma once

#include <optional>

#include "platform/screen_capture.h"

namespace tovalin::capture {

// Where the pointer mark goes in an image of the region (px, py, pw, ph) in points: the centre in
// the image's pixels, from the top left, and the pixels per point. None when the pointer lies
// outside the region (its right and bottom edges still count as inside).
struct MarkPlacement {
  double x = 0, y = 0;
  double pixels_per_point = 1;
};
std::optional<MarkPlacement> place_pointer_mark(const platform::Point& pointer, double px,
                                                double py, double pw, double ph,
                                                std::uint32_t image_width);

// Draws the mark: a disc of 9 points' radius, white at 85 % opacity, outlined 2 points wide in a
// near-black at 90 %, blended over the image's premultiplied BGRA pixels.
void draw_pointer_mark(platform::ScreenImage& image, const MarkPlacement& mark);

}  // namespace tovalin::capture
