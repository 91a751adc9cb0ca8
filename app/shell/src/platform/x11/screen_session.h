#pragma once

#include "platform/screen_capture.h"
#include "platform/x11/shm_image.h"
#include "platform/x11/window_stack.h"
#include "platform/x11/x11_connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <memory>
#include <vector>

namespace tovalin::platform::x11 {

// A recording's view of the X screen over a connection of its own. An image is one grab of the root
// (in shared memory unless the server refuses it; then copied over the connection) when every
// window that overlaps the region is wanted; when a left-out window overlaps it, the parts it
// covers are composed anew from the wanted windows beneath (Composite keeps their contents), on
// the desktop's background where no wanted window lies.
class ScreenSession final : public platform::ScreenSession {
 public:
  static Result<std::unique_ptr<ScreenSession>> open(double pixels_per_point);
  ~ScreenSession() override;

  std::optional<std::vector<std::uint32_t>> on_screen_windows() override;
  std::optional<std::vector<WindowDescription>> describe_windows(
      std::span<const std::uint32_t> ids) override;
  std::optional<ScreenImage> window_image(const PointRect& rect,
                                          std::span<const std::uint32_t> windows) override;
  std::unique_ptr<ImageBuffer> create_buffer(std::uint32_t width, std::uint32_t height) override;
  std::optional<ScreenImage> window_image_into(const PointRect& rect,
                                               std::span<const std::uint32_t> windows,
                                               ImageBuffer& into) override;
  std::optional<Point> pointer_location() override;

 private:
  class Buffer;
  // The image of `rect` in `into` when it has the image's size, else in a buffer of the
  // session's own.
  std::optional<ScreenImage> image_of(const PointRect& rect, std::span<const std::uint32_t> windows,
                                      ShmImage* into);
  ScreenSession(std::unique_ptr<Connection> connection, double pixels_per_point, bool composite);
  Result<std::unique_ptr<ShmImage>> create_image(unsigned width, unsigned height);
  bool ensure_buffers(unsigned width, unsigned height);
  // The parts of the pixel rectangle that left-out windows cover, in the rectangle's coordinates.
  std::vector<XRectangle> covered_parts(const XRectangle& region,
                                        std::span<const std::uint32_t> wanted);
  bool grab_root(const XRectangle& region, ShmImage& into);
  bool compose(const XRectangle& region, const std::vector<XRectangle>& covered,
               std::span<const std::uint32_t> wanted, ShmImage& into);
  // The pixmap that images are composed on, of the region's size.
  void fit_canvas(unsigned width, unsigned height);
  // The desktop's background: a picture and the point of it that lies at the region's top-left
  // corner; no picture when none can be had.
  struct Ground {
    Picture picture = None;
    int x = 0, y = 0;
  };
  Ground background(const XRectangle& region, const std::vector<XRectangle>& covered);
  Picture wallpaper();
  Picture backdrop(const XRectangle& region, const std::vector<XRectangle>& covered);
  void drop_backdrop();

  std::unique_ptr<Connection> connection_;
  double scale_;
  WindowStack stack_;
  bool shared_memory_;
  std::unique_ptr<ShmImage> images_[2];
  ShmImage* image_ = nullptr;  // the buffer being filled
  bool image_handed_out_ = false;
  std::unique_ptr<ShmImage> part_;  // an on-screen part of a region that leaves the screen
  Pixmap canvas_ = None;
  Picture canvas_picture_ = None;
  unsigned canvas_width_ = 0, canvas_height_ = 0;
  GC copy_gc_ = nullptr;
  bool composite_ = false;
  // The wallpaper that the root names, which compositing managers paint, as a tile; a name left
  // behind by a setter that has gone is no wallpaper.
  Pixmap wallpaper_ = None;
  Picture wallpaper_picture_ = None;
  // The selection that a compositing manager of this screen owns.
  Atom compositor_selection_ = None;
  // A window beneath all others that shows the root's own background (ParentRelative), kept by
  // Composite.
  Window backdrop_ = None;
  Picture backdrop_picture_ = None;
  XRectangle backdrop_region_{};
};

}  // namespace tovalin::platform::x11
