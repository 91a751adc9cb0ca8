#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace tovalin::platform {

// A window as the window server describes it; what cannot be read stays empty.
struct WindowDescription {
  std::optional<std::int64_t> number;
  std::optional<std::int64_t> owner_pid;
  std::optional<std::int64_t> layer;  // 0 for ordinary windows, above 0 for windows kept above them
  std::optional<std::string> title;
};

// Points in global display coordinates, origin at the top left of the desktop.
struct PointRect {
  double x = 0, y = 0, width = 0, height = 0;
};
struct Point {
  double x = 0, y = 0;
};

// An image of the screen: `height` rows from the top, each of `width` pixels of 4 bytes in the
// order blue, green, red, alpha, with no gap between rows.
struct ScreenImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<std::uint8_t> pixels;
};

// Memory of one image that a session grabs into in place, made by the session for images of one
// size (the X session's lies in shared memory that the server writes into). Its pages are made as
// they are first written. It goes before the session that made it.
class ImageBuffer {
 public:
  virtual ~ImageBuffer() = default;
  // The image's rows as ScreenImage lays them out.
  virtual std::span<std::uint8_t> bytes() const = 0;
  // Makes the memory of `count` bytes from `offset` now, for every side that writes it, so that a
  // grab into them later does not wait for the system to provide it; what they hold is undefined.
  virtual void make_ready(std::size_t offset, std::size_t count) = 0;
};

// One recording's view of the screen, used by one thread at a time.
class ScreenSession {
 public:
  virtual ~ScreenSession() = default;
  // The ids of the windows on screen, in the window server's order; none when it cannot tell.
  virtual std::optional<std::vector<std::uint32_t>> on_screen_windows() = 0;
  // Descriptions of these windows in one request; none when the request fails. A window that has
  // gone is missing from the answer.
  virtual std::optional<std::vector<WindowDescription>> describe_windows(
      std::span<const std::uint32_t> ids) = 0;
  // An image of `rect` composed of exactly `windows`, at the screen's pixel density; none when the
  // screen cannot be read. The image may be drawn on, and its memory stays untouched until the call
  // after the next one that answers an image (images alternate between two buffers), so that it
  // can be lent to a pipe while the next image is made.
  virtual std::optional<ScreenImage> window_image(const PointRect& rect,
                                                  std::span<const std::uint32_t> windows) = 0;
  // A buffer for images of `width` x `height` pixels; none when its memory cannot be had.
  virtual std::unique_ptr<ImageBuffer> create_buffer(std::uint32_t width, std::uint32_t height) = 0;
  // The image that window_image makes, put straight into `into` when it is one of this session's
  // buffers and of the image's size: the answer's pixels are then its bytes, and nothing else is
  // written. Otherwise the image is window_image's.
  virtual std::optional<ScreenImage> window_image_into(const PointRect& rect,
                                                       std::span<const std::uint32_t> windows,
                                                       ImageBuffer& into) = 0;
  virtual std::optional<Point> pointer_location() = 0;
};

// The screen-capture facility: the access check and recording sessions.
class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // Whether the program may read the screen, without asking anybody.
  virtual bool preflight_access() = 0;
  // Asks the system for access; answers whether it is granted.
  virtual bool request_access() = 0;
  // `pixels_per_point` is the overlay's scale: desktop pixels in one point.
  virtual Result<std::unique_ptr<ScreenSession>> open_session(double pixels_per_point) = 0;
};

}  // namespace tovalin::platform
