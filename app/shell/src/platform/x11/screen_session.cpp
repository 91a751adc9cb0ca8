/*
 * Turns rectangles in points into pixel regions of the X root and fills them with the chosen
 * windows. When no other window overlaps the region, the root is grabbed straight into an image.
 * Otherwise a canvas pixmap is built with Render: the screen is copied where no left-out window
 * lies, the covered parts get the desktop's background (the wallpaper under a compositing manager,
 * else a backdrop window), and the wanted windows are drawn over them before the canvas is read
 * out. Grabs alternate between two images of one size, or go into a lent Buffer of the same
 * session. The window stack is re-read only by on_screen_windows, so describing windows and
 * building images use the stack as that call last read it.
 */
#include "platform/x11/screen_session.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "base/desktop_rect.h"
#include "platform/x11/window_description.h"

namespace tovalin::platform::x11 {
namespace {

// Overlap of two rectangles; when they do not meet, width or height comes out zero or negative.
// E.g. {0,0,10,10} and {5,5,10,10} give {5,5,5,5}.
DesktopRect intersect(const DesktopRect& a, const DesktopRect& b) {
  int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  return {left, top, right - left, bottom - top};
}

DesktopRect box_of(const XRectangle& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// Narrows to X's 16-bit fields; image_of keeps width and height at most 32767 before the region
// gets here.
XRectangle rectangle_of(const DesktopRect& box) {
  return {static_cast<short>(box.x), static_cast<short>(box.y), static_cast<unsigned short>(box.w),
          static_cast<unsigned short>(box.h)};
}

// Linear search; the window id is truncated to 32 bits to match the interface's ids.
bool wanted_window(std::span<const std::uint32_t> wanted, Window id) {
  return std::find(wanted.begin(), wanted.end(), static_cast<std::uint32_t>(id)) != wanted.end();
}

// Depth 24 or 32 with 32-bit pixels in memory order blue, green, red, pad.
bool has_bgrx_pixels(Display* display, Screen* screen) {
  // Little-endian image bytes with these masks put blue, green, red in memory order, as
  // ScreenImage needs.
  Visual* visual = DefaultVisualOfScreen(screen);
  if (ImageByteOrder(display) != LSBFirst || visual->red_mask != 0xff0000 ||
      visual->green_mask != 0xff00 || visual->blue_mask != 0xff) {
    return false;
  }
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  bool found = false;
  // The last listed format of the screen's depth decides; a depth not listed leaves found false.
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == DefaultDepthOfScreen(screen)) found = formats[i].bits_per_pixel == 32;
  }
  if (formats) XFree(formats);
  return found;
}

}  // namespace

// One of the session's images, lent out as a buffer that grabs fill in place.
class ScreenSession::Buffer final : public ImageBuffer {
 public:
  // owner_ ties the buffer to the session that made it, so a grab puts its image there only for
  // that session.
  Buffer(const ScreenSession* owner, Window root, std::unique_ptr<ShmImage> image)
      : owner_(owner), root_(root), image_(std::move(image)) {}
  std::span<std::uint8_t> bytes() const override { return image_->pixels(); }
  void make_ready(std::size_t offset, std::size_t count) override {
    // The server, which writes the grabs, makes the pages of shared memory as it writes them, and
    // this side only as it reads them: a grab of the screen's top rows into the rows concerned
    // makes them for both. Where the screen is too small for that, they are made here.
    std::size_t row_bytes = bytes().size() / image_->height();
    // With 7680-byte rows, offset 10000 and count 20000 give first 1 and end (37679 / 7680) = 4,
    // so rows 1 to 3.
    auto first = static_cast<unsigned>(offset / row_bytes);
    auto end = static_cast<unsigned>((offset + count + row_bytes - 1) / row_bytes);
    // A failed grab falls back to zeroing exactly the requested bytes rather than whole rows.
    if (!image_->fill_rows_from(root_, first, end - first)) {
      std::memset(bytes().data() + offset, 0, count);
    }
  }
  // The image, when the buffer is `session`'s.
  ShmImage* image_for(const ScreenSession* session) const {
    // Another session's buffer answers null, and the grab then goes to that session's own images.
    return session == owner_ ? image_.get() : nullptr;
  }

 private:
  const ScreenSession* owner_;
  Window root_;
  std::unique_ptr<ShmImage> image_;
};

// Fails unless the screen's pixels already have ScreenImage's layout and Render, XFixes and Shape
// are all present; Composite is optional.
Result<std::unique_ptr<ScreenSession>> ScreenSession::open(double pixels_per_point) {
  auto connection = Connection::open();
  if (!connection) return fail(connection.error());
  Display* display = (*connection)->display();
  if (!has_bgrx_pixels(display, (*connection)->screen())) {
    return fail("the X screen does not hold 32-bit BGRX pixels");
  }
  // The bases are not used later; the queries only test presence.
  int event_base = 0, error_base = 0;
  if (!XRenderQueryExtension(display, &event_base, &error_base) ||
      !XFixesQueryExtension(display, &event_base, &error_base) ||
      !XShapeQueryExtension(display, &event_base, &error_base)) {
    return fail("the X server lacks the Render, XFixes or Shape extension");
  }
  // Window contents kept off screen, so that what a left-out window hides can be composed.
  bool composite = XCompositeQueryExtension(display, &event_base, &error_base);
  // Without Composite the session still works, but backdrop() then answers no picture.
  if (composite) {
    XCompositeRedirectSubwindows(display, (*connection)->root(), CompositeRedirectAutomatic);
  }
  return std::unique_ptr<ScreenSession>(
      new ScreenSession(std::move(*connection), pixels_per_point, composite));
}

// shared_memory_ starts as whether the server offers MIT-SHM; create_image may turn it off later.
ScreenSession::ScreenSession(std::unique_ptr<Connection> connection, double pixels_per_point,
                             bool composite)
    : connection_(std::move(connection)),
      scale_(pixels_per_point),
      stack_(connection_->display(), connection_->root()),
      shared_memory_(XShmQueryExtension(connection_->display())),
      composite_(composite) {
  // Including inferiors makes XCopyArea from the root take the windows shown over it, not only the
  // root's own pixels.
  XGCValues values{};
  values.subwindow_mode = IncludeInferiors;
  copy_gc_ = XCreateGC(connection_->display(), connection_->root(), GCSubwindowMode, &values);
  // The compositing manager of screen N owns the selection _NET_WM_CM_SN; background() checks its
  // owner on each compose.
  std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(connection_->display()));
  compositor_selection_ = XInternAtom(connection_->display(), selection.c_str(), False);
}

// Server resources are freed while the connection is still open, since connection_ is destroyed
// only after this body; pictures go before the drawables they were made on. Only the picture on
// the wallpaper is freed, as the pixmap was not made by this session.
ScreenSession::~ScreenSession() {
  Display* display = connection_->display();
  for (auto& image : images_) image.reset();
  part_.reset();
  if (canvas_picture_) XRenderFreePicture(display, canvas_picture_);
  if (canvas_) XFreePixmap(display, canvas_);
  if (wallpaper_picture_) XRenderFreePicture(display, wallpaper_picture_);
  drop_backdrop();
  XFreeGC(display, copy_gc_);
}

// The only call that re-reads the stack. Only viewable windows count and the session's own
// backdrop window is left out; the answer is never none.
std::optional<std::vector<std::uint32_t>> ScreenSession::on_screen_windows() {
  stack_.update();
  std::vector<std::uint32_t> ids;
  for (const auto& window : stack_.bottom_to_top()) {
    if (window.viewable && window.id != backdrop_)
      ids.push_back(static_cast<std::uint32_t>(window.id));
  }
  return ids;
}

// Looks ids up in the stack as on_screen_windows last read it, so a window that appeared since is
// missing too; the answer is never none.
std::optional<std::vector<WindowDescription>> ScreenSession::describe_windows(
    std::span<const std::uint32_t> ids) {
  std::vector<WindowDescription> descriptions;
  for (auto id : ids) {
    if (const auto* window = stack_.find(id)) {
      descriptions.push_back(describe_window(connection_->display(), *window));
    }
  }
  return descriptions;
}

// Shared memory first, then an unshared image of the same size.
Result<std::unique_ptr<ShmImage>> ScreenSession::create_image(unsigned width, unsigned height) {
  Display* display = connection_->display();
  Screen* screen = connection_->screen();
  if (shared_memory_) {
    auto image = ShmImage::create(display, DefaultVisualOfScreen(screen),
                                  DefaultDepthOfScreen(screen), width, height);
    if (image) return image;
    // A server that refuses once refuses this connection throughout.
    shared_memory_ = false;
  }
  return ShmImage::create_unshared(display, DefaultVisualOfScreen(screen),
                                   DefaultDepthOfScreen(screen), width, height);
}

bool ScreenSession::ensure_buffers(unsigned width, unsigned height) {
  // The buffer of the image handed out last may still be read; the other one is free.
  if (image_handed_out_ && image_)
    image_ = image_ == images_[0].get() ? images_[1].get() : images_[0].get();
  // Set again by image_of only after a successful grab into image_.
  image_handed_out_ = false;
  if (image_ && image_->width() == width && image_->height() == height) return true;
  for (auto& image : images_) {
    auto created = create_image(width, height);
    if (!created) return false;
    image = std::move(*created);
    // Filled once now, so that the server has mapped the memory before the first grab into it
    // (at 1080p that first grab takes some 30 ms more, and a recording's frame would come late).
    (void)image->fill_from(connection_->root(), 0, 0);
  }
  // After a resize, grabs start in the first image.
  image_ = images_[0].get();
  return true;
}

// Only forgets the canvas on a size change; compose makes it again at the new size on first use.
void ScreenSession::fit_canvas(unsigned width, unsigned height) {
  if (canvas_width_ == width && canvas_height_ == height) return;
  Display* display = connection_->display();
  if (canvas_picture_) XRenderFreePicture(display, canvas_picture_);
  if (canvas_) XFreePixmap(display, canvas_);
  canvas_ = None;
  canvas_picture_ = None;
  canvas_width_ = width;
  canvas_height_ = height;
}

// Bounding-shape rectangles of every viewable window that is not wanted and overlaps the region,
// relative to the region; none means a plain grab of the root already shows the right image.
std::vector<XRectangle> ScreenSession::covered_parts(const XRectangle& region,
                                                     std::span<const std::uint32_t> wanted) {
  std::vector<XRectangle> covered;
  DesktopRect area = box_of(region);
  for (const auto& window : stack_.bottom_to_top()) {
    if (!window.viewable || window.id == backdrop_ || wanted_window(wanted, window.id)) continue;
    if (intersect({window.x, window.y, window.width, window.height}, area).empty()) continue;
    int count = 0, ordering = 0;
    // Shape rectangles are relative to the window's origin, hence the offset by window.x and
    // window.y below.
    XRectangle* shape =
        XShapeGetRectangles(connection_->display(), window.id, ShapeBounding, &count, &ordering);
    for (int i = 0; i < count; ++i) {
      DesktopRect part = intersect(
          {window.x + shape[i].x, window.y + shape[i].y, shape[i].width, shape[i].height}, area);
      // A window at (100,50) with a shape rectangle {0,0,200,100} and region {150,0,400,300} gives
      // {150,50,150,100} on the desktop and {0,50,150,100} relative to the region.
      if (!part.empty())
        covered.push_back(rectangle_of({part.x - area.x, part.y - area.y, part.w, part.h}));
    }
    if (shape) XFree(shape);
  }
  return covered;
}

bool ScreenSession::grab_root(const XRectangle& region, ShmImage& into) {
  Screen* screen = connection_->screen();
  DesktopRect area = box_of(region);
  DesktopRect visible = intersect(area, {0, 0, WidthOfScreen(screen), HeightOfScreen(screen)});
  // Wholly on screen: one grab at the region's origin fills the whole image.
  if (visible.x == area.x && visible.y == area.y && visible.w == area.w && visible.h == area.h) {
    return into.fill_from(connection_->root(), area.x, area.y);
  }
  auto pixels = into.pixels();
  // Zeroed first, alpha included, so whatever lies off screen reads as zero; a region wholly off
  // screen is then done.
  std::memset(pixels.data(), 0, pixels.size());
  if (visible.empty()) return true;
  // part_ is a scratch image for the visible part, remade only when its size changes.
  if (!part_ || part_->width() != static_cast<unsigned>(visible.w) ||
      part_->height() != static_cast<unsigned>(visible.h)) {
    auto part = create_image(visible.w, visible.h);
    if (!part) return false;
    part_ = std::move(*part);
  }
  if (!part_->fill_from(connection_->root(), visible.x, visible.y)) return false;
  std::size_t row_bytes = static_cast<std::size_t>(visible.w) * 4;
  // Region {-100,0,300,200} on a 1920-wide screen: visible is {0,0,200,200}, and each 800-byte row
  // lands at row * 1200 + 400 bytes in the image.
  for (int row = 0; row < visible.h; ++row) {
    std::memcpy(pixels.data() +
                    (std::ptrdiff_t{row + visible.y - area.y} * area.w + (visible.x - area.x)) * 4,
                part_->pixels().data() + row * row_bytes, row_bytes);
  }
  return true;
}

// Ground is the picture to paint beneath wanted windows and the point in it that matches the
// region's origin: the region's desktop position in the wallpaper, 0,0 in the backdrop window that
// already sits over the region.
ScreenSession::Ground ScreenSession::background(const XRectangle& region,
                                                const std::vector<XRectangle>& covered) {
  // A compositing manager paints the wallpaper that the root names (the server then paints no
  // background of the root's); without one the screen shows the root's own background.
  if (XGetSelectionOwner(connection_->display(), compositor_selection_) != None) {
    // Switching to the wallpaper removes a backdrop window made while no compositor ran.
    drop_backdrop();
    return {wallpaper(), region.x, region.y};
  }
  return {backdrop(region, covered), 0, 0};
}

Picture ScreenSession::wallpaper() {
  Display* display = connection_->display();
  Pixmap named = None;
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // One 32-bit item of type PIXMAP is required; anything else leaves this name unused and the
    // next is tried.
    if (XGetWindowProperty(display, connection_->root(), XInternAtom(display, name, False), 0, 1,
                           False, XA_PIXMAP, &type, &format, &count, &after, &data) == Success &&
        type == XA_PIXMAP && format == 32 && count == 1) {
      named = *reinterpret_cast<Pixmap*>(data);
    }
    if (data) XFree(data);
    if (named) break;
  }
  // Same pixmap as last time, none included, reuses the cached picture or None.
  if (named == wallpaper_) return wallpaper_picture_;
  if (wallpaper_picture_) XRenderFreePicture(display, wallpaper_picture_);
  wallpaper_ = named;
  wallpaper_picture_ = None;
  // A name left behind by a setter that has gone, or a pixmap of another depth, is no wallpaper.
  Window root = None;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (named && XGetGeometry(display, named, &root, &x, &y, &width, &height, &border, &depth) &&
      static_cast<int>(depth) == DefaultDepthOfScreen(connection_->screen())) {
    XRenderPictureAttributes attributes{};
    // Repeating makes reads at desktop offsets beyond the pixmap's size wrap around instead of
    // reading nothing.
    attributes.repeat = RepeatNormal;
    wallpaper_picture_ = XRenderCreatePicture(
        display, named,
        XRenderFindVisualFormat(display, DefaultVisualOfScreen(connection_->screen())), CPRepeat,
        &attributes);
  }
  // None leaves the covered parts black in compose.
  return wallpaper_picture_;
}

void ScreenSession::drop_backdrop() {
  Display* display = connection_->display();
  // Both reset to None so backdrop() makes a fresh window the next time it is needed.
  if (backdrop_picture_) XRenderFreePicture(display, backdrop_picture_);
  if (backdrop_) XDestroyWindow(display, backdrop_);
  backdrop_picture_ = None;
  backdrop_ = None;
}

Picture ScreenSession::backdrop(const XRectangle& region, const std::vector<XRectangle>& covered) {
  // Without Composite the backdrop would keep nothing to read.
  if (!composite_) return None;
  Display* display = connection_->display();
  // The root's background in a window of its own beneath all others, over the region: it shows
  // what the bare desktop shows there, passes every click and is never recorded as a window.
  if (!backdrop_) {
    XSetWindowAttributes attributes{};
    // ParentRelative paints the root's background at the window's position; override_redirect
    // keeps the window manager from placing or framing it.
    attributes.background_pixmap = ParentRelative;
    attributes.override_redirect = True;
    backdrop_ = XCreateWindow(display, connection_->root(), region.x, region.y, region.width,
                              region.height, 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWBackPixmap | CWOverrideRedirect, &attributes);
    XShapeCombineRectangles(display, backdrop_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    // Lowered beneath all others; on_screen_windows, covered_parts and compose skip its id.
    XLowerWindow(display, backdrop_);
    XMapWindow(display, backdrop_);
    backdrop_picture_ = XRenderCreatePicture(
        display, backdrop_,
        XRenderFindVisualFormat(display, DefaultVisualOfScreen(connection_->screen())), 0, nullptr);
    backdrop_region_ = region;
  } else if (backdrop_region_.x != region.x || backdrop_region_.y != region.y ||
             backdrop_region_.width != region.width || backdrop_region_.height != region.height) {
    XMoveResizeWindow(display, backdrop_, region.x, region.y, region.width, region.height);
    backdrop_region_ = region;
  }
  // Painted again where it is read, so that a background changed meanwhile is the one shown.
  for (const auto& part : covered) {
    // With exposures False the parts are repainted with the background and no Expose events are
    // sent.
    XClearArea(display, backdrop_, part.x, part.y, part.width, part.height, False);
  }
  return backdrop_picture_;
}

bool ScreenSession::compose(const XRectangle& region, const std::vector<XRectangle>& covered,
                            std::span<const std::uint32_t> wanted, ShmImage& into) {
  Display* display = connection_->display();
  Screen* screen = connection_->screen();
  // fit_canvas has already matched the size, so a missing canvas is made at the region's size.
  if (!canvas_) {
    canvas_ = XCreatePixmap(display, connection_->root(), region.width, region.height,
                            DefaultDepthOfScreen(screen));
    canvas_picture_ = XRenderCreatePicture(
        display, canvas_, XRenderFindVisualFormat(display, DefaultVisualOfScreen(screen)), 0,
        nullptr);
  }
  // Opaque black; Render colors use 16 bits per channel.
  const XRenderColor black{0, 0, 0, 0xffff};
  DesktopRect area = box_of(region);
  DesktopRect visible = intersect(area, {0, 0, WidthOfScreen(screen), HeightOfScreen(screen)});
  // What lies off the screen stays black: the copy below leaves it as it was.
  if (visible.x != area.x || visible.y != area.y || visible.w != area.w || visible.h != area.h) {
    XRenderFillRectangle(display, PictOpSrc, canvas_picture_, &black, 0, 0, region.width,
                         region.height);
  }
  // patch holds the covered parts in canvas coordinates: where the screen shows left-out windows
  // that must be painted over.
  XserverRegion patch = XFixesCreateRegion(display, const_cast<XRectangle*>(covered.data()),
                                           static_cast<int>(covered.size()));
  // Where no left-out window lies the screen is as it is: only that part is copied from it (none
  // of it when such a window spreads over the whole region).
  XRectangle whole{0, 0, region.width, region.height};
  XserverRegion rest = XFixesCreateRegion(display, &whole, 1);
  XFixesSubtractRegion(display, rest, rest, patch);
  // The GC clip limits the copy to the rest and is cleared right after, since copy_gc_ serves
  // every call.
  XFixesSetGCClipRegion(display, copy_gc_, 0, 0, rest);
  XCopyArea(display, connection_->root(), canvas_, copy_gc_, region.x, region.y, region.width,
            region.height, 0, 0);
  XFixesSetGCClipRegion(display, copy_gc_, 0, 0, None);
  XFixesDestroyRegion(display, rest);

  // Beneath the wanted windows lies the desktop's background, on the screen; black off it.
  XFixesSetPictureClipRegion(display, canvas_picture_, 0, 0, patch);
  XRenderFillRectangle(display, PictOpSrc, canvas_picture_, &black, 0, 0, region.width,
                       region.height);
  // A region wholly off screen gets no background; its covered parts stay black.
  Ground ground = visible.empty() ? Ground{} : background(region, covered);
  if (ground.picture) {
    // The background is clipped to covered parts that are also on screen, so parts off it stay
    // black.
    XRectangle on_screen =
        rectangle_of({visible.x - area.x, visible.y - area.y, visible.w, visible.h});
    XserverRegion shown = XFixesCreateRegion(display, &on_screen, 1);
    XFixesIntersectRegion(display, shown, shown, patch);
    XFixesSetPictureClipRegion(display, canvas_picture_, 0, 0, shown);
    // ground.x and ground.y place the source so that the region's origin reads the matching point
    // of the background.
    XRenderComposite(display, PictOpSrc, ground.picture, None, canvas_picture_, ground.x, ground.y,
                     0, 0, 0, 0, region.width, region.height);
    // Back to patch for the windows drawn next.
    XFixesSetPictureClipRegion(display, canvas_picture_, 0, 0, patch);
    XFixesDestroyRegion(display, shown);
  }
  XserverRegion clip = XFixesCreateRegion(display, nullptr, 0);
  // Bottom to top, so a higher wanted window is drawn over a lower one where they overlap.
  for (const auto& window : stack_.bottom_to_top()) {
    if (!window.viewable || window.id == backdrop_ || !wanted_window(wanted, window.id)) continue;
    if (intersect({window.x, window.y, window.width, window.height}, area).empty()) continue;
    XRenderPictFormat* format = XRenderFindVisualFormat(display, window.visual);
    // A visual Render has no format for is skipped, leaving the background there.
    if (!format) continue;
    XRenderPictureAttributes attributes{};
    attributes.subwindow_mode = IncludeInferiors;
    Picture source = XRenderCreatePicture(display, window.id, format, CPSubwindowMode, &attributes);
    // The window's bounding shape, moved into canvas coordinates and cut to patch: each window is
    // drawn only inside its shape and only where a left-out window covered it, as the copied
    // screen already shows it elsewhere.
    XserverRegion shape = XFixesCreateRegionFromWindow(display, window.id, WindowRegionBounding);
    XFixesTranslateRegion(display, shape, window.x - area.x, window.y - area.y);
    XFixesIntersectRegion(display, clip, shape, patch);
    XFixesSetPictureClipRegion(display, canvas_picture_, 0, 0, clip);
    // Windows whose format has alpha are blended over what lies beneath; others replace it.
    int op = format->type == PictTypeDirect && format->direct.alphaMask ? PictOpOver : PictOpSrc;
    // A window at (300,200) in a region at (100,100) is read from (-200,-100), so its pixel 0,0
    // lands at canvas 200,100.
    XRenderComposite(display, op, source, None, canvas_picture_, area.x - window.x,
                     area.y - window.y, 0, 0, 0, 0, region.width, region.height);
    XFixesDestroyRegion(display, shape);
    XRenderFreePicture(display, source);
  }
  XFixesSetPictureClipRegion(display, canvas_picture_, 0, 0, None);
  XFixesDestroyRegion(display, clip);
  XFixesDestroyRegion(display, patch);
  // Only now is the finished canvas read into the target image.
  return into.fill_from(canvas_, 0, 0);
}

std::optional<ScreenImage> ScreenSession::window_image(const PointRect& rect,
                                                       std::span<const std::uint32_t> windows) {
  // Always grabs into the session's own alternating images.
  return image_of(rect, windows, nullptr);
}

std::unique_ptr<ImageBuffer> ScreenSession::create_buffer(std::uint32_t width,
                                                          std::uint32_t height) {
  auto image = create_image(width, height);
  if (!image) return nullptr;
  return std::make_unique<Buffer>(this, connection_->root(), std::move(*image));
}

std::optional<ScreenImage> ScreenSession::window_image_into(const PointRect& rect,
                                                            std::span<const std::uint32_t> windows,
                                                            ImageBuffer& into) {
  const auto* buffer = dynamic_cast<const Buffer*>(&into);
  // A buffer of another kind, or from another session, falls back to the session's own images.
  return image_of(rect, windows, buffer ? buffer->image_for(this) : nullptr);
}

std::optional<ScreenImage> ScreenSession::image_of(const PointRect& rect,
                                                   std::span<const std::uint32_t> windows,
                                                   ShmImage* into) {
  // Each value is rounded on its own: at scale 2, {10.3, 0, 100.2, 50} gives x 21, y 0, width 200,
  // height 100.
  int x = static_cast<int>(std::lround(rect.x * scale_));
  int y = static_cast<int>(std::lround(rect.y * scale_));
  int width = static_cast<int>(std::lround(rect.width * scale_));
  int height = static_cast<int>(std::lround(rect.height * scale_));
  // 32767 keeps the size within X's 16-bit rectangle fields.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return std::nullopt;
  auto w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
  // A lent buffer is used only when its size matches exactly.
  ShmImage* target = into && into->width() == w && into->height() == h ? into : nullptr;
  if (!target) {
    if (!ensure_buffers(w, h)) return std::nullopt;
    target = image_;
  }
  // Run on every call, so a size change drops the old canvas even when only grab_root is used.
  fit_canvas(w, h);
  XRectangle region = rectangle_of({x, y, width, height});
  auto covered = covered_parts(region, windows);
  // With no left-out window over the region a plain grab suffices; otherwise compose paints the
  // covered parts.
  bool filled =
      covered.empty() ? grab_root(region, *target) : compose(region, covered, windows, *target);
  if (!filled) return std::nullopt;
  // Only a grab into the current own image marks it handed out, so the next ensure_buffers
  // switches to the other; a lent buffer's image does not count.
  if (target == image_) image_handed_out_ = true;
  return ScreenImage{w, h, target->pixels()};
}

std::optional<Point> ScreenSession::pointer_location() {
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
  unsigned mask = 0;
  // XQueryPointer answers False when the pointer is on another screen of the display, which gives
  // none.
  if (!XQueryPointer(connection_->display(), connection_->root(), &root, &child, &root_x, &root_y,
                     &window_x, &window_y, &mask)) {
    return std::nullopt;
  }
  // Pixels back to points: at scale 2 a pointer at 301,40 gives 150.5,20.
  return Point{root_x / scale_, root_y / scale_};
}

}  // namespace tovalin::platform::x11
