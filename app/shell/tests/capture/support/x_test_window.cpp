/*
 * Drives an X server from tests. Each TestWindow opens its own display connection in its
 * constructor, creates and maps a window there, and keeps the connection, window and graphics
 * context in Impl until the destructor frees them. Every drawing or window call ends with XSync,
 * so once it returns the server has handled the request and a later screen read sees its effect.
 * screen_rgb reads pixels back through a separate short-lived connection, so tests can compare
 * what the windows show with what reaches the screen.
 */
#include "x_test_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <stdexcept>

namespace tovalin::testing {

struct TestWindow::Impl {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
};

// Throws when there is no display or, for a transparent window, no 32-bit TrueColor visual.
TestWindow::TestWindow(int x, int y, int width, int height, const std::string& title,
                       bool transparent)
    : impl_(std::make_unique<Impl>()) {
  impl_->display = XOpenDisplay(nullptr);
  if (!impl_->display) throw std::runtime_error("no X display");
  Display* display = impl_->display;
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
  attributes.event_mask = ExposureMask | StructureNotifyMask;
  unsigned long mask = CWBackPixel | CWEventMask;
  int depth = CopyFromParent;
  Visual* visual = CopyFromParent;
  XVisualInfo argb{};
  // A 32-bit visual differs from the root's, so the window needs its own colormap and border
  // pixel; background 0 leaves every pixel at zero alpha.
  if (transparent) {
    if (!XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &argb)) {
      throw std::runtime_error("no 32-bit visual");
    }
    depth = 32;
    visual = argb.visual;
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.colormap =
        XCreateColormap(display, DefaultRootWindow(display), argb.visual, AllocNone);
    mask |= CWBorderPixel | CWColormap;
  }
  impl_->window = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, depth,
                                InputOutput, visual, mask, &attributes);
  // Sets the title both as UTF-8 _NET_WM_NAME and as WM_NAME.
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, impl_->window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  XStoreName(display, impl_->window, title.c_str());
  // Xlib takes format-32 property data as an array of long, which is why the pid is held in a
  // long.
  long pid = ::getpid();
  XChangeProperty(display, impl_->window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL,
                  32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  impl_->gc = XCreateGC(display, impl_->window, 0, nullptr);
  XMapRaised(display, impl_->window);
  // Waits for MapNotify, which StructureNotifyMask delivers, and discards any earlier events, so
  // the window is mapped on return.
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
}

TestWindow::~TestWindow() {
  XFreeGC(impl_->display, impl_->gc);
  XDestroyWindow(impl_->display, impl_->window);
  XCloseDisplay(impl_->display);
}

void TestWindow::fill(int x, int y, int width, int height, std::uint32_t rgb) {
  XSetForeground(impl_->display, impl_->gc, rgb);
  XFillRectangle(impl_->display, impl_->window, impl_->gc, x, y, width, height);
  XSync(impl_->display, False);
}

void TestWindow::show(int x, int y, int width, int height,
                      const std::vector<std::uint32_t>& pixels) {
  Display* display = impl_->display;
  std::vector<std::uint32_t> copy = pixels;  // XDestroyImage is not called: the data stays ours
  // pixels needs width*height entries; for width 3, a row is 12 bytes, which is the bytes_per_line
  // given.
  XImage* image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)),
                               DefaultDepth(display, DefaultScreen(display)), ZPixmap, 0,
                               reinterpret_cast<char*>(copy.data()), width, height, 32, width * 4);
  if (!image) throw std::runtime_error("cannot make an image");
  XPutImage(display, impl_->window, impl_->gc, image, 0, 0, x, y, width, height);
  XSync(display, False);
  // Detaching data stops XDestroyImage from freeing the vector's buffer.
  image->data = nullptr;
  XDestroyImage(image);
}

void TestWindow::move(int x, int y) {
  XMoveWindow(impl_->display, impl_->window, x, y);
  XSync(impl_->display, False);
}

void TestWindow::raise() {
  XRaiseWindow(impl_->display, impl_->window);
  XSync(impl_->display, False);
}

void TestWindow::unmap() {
  XUnmapWindow(impl_->display, impl_->window);
  XSync(impl_->display, False);
}

// Builds four strips: top and bottom span width + 2*thickness, and left and right span height. For
// (10, 10, 100, 50) with thickness 2 they are (8, 8, 104, 2), (8, 60, 104, 2), (8, 10, 2, 50) and
// (110, 10, 2, 50).
void TestWindow::shape_to_ring(int x, int y, int width, int height, int thickness) {
  XRectangle ring[] = {
      {short(x - thickness), short(y - thickness),
       static_cast<unsigned short>(width + 2 * thickness), static_cast<unsigned short>(thickness)},
      {short(x - thickness), short(y + height), static_cast<unsigned short>(width + 2 * thickness),
       static_cast<unsigned short>(thickness)},
      {short(x - thickness), short(y), static_cast<unsigned short>(thickness),
       static_cast<unsigned short>(height)},
      {short(x + width), short(y), static_cast<unsigned short>(thickness),
       static_cast<unsigned short>(height)},
  };
  // ShapeSet replaces the whole bounding shape, so everything outside the four strips, including
  // the inside of the ring, stops being part of the window.
  XShapeCombineRectangles(impl_->display, impl_->window, ShapeBounding, 0, 0, ring, 4, ShapeSet,
                          Unsorted);
  XSync(impl_->display, False);
}

void TestWindow::warp_pointer(int x, int y) {
  XWarpPointer(impl_->display, None, DefaultRootWindow(impl_->display), 0, 0, 0, 0, x, y);
  XSync(impl_->display, False);
}

// Returns width*height*3 bytes using a connection of its own; a 2 by 1 area yields 6 bytes.
std::string screen_rgb(int x, int y, int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("no X display");
  XImage* image =
      XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("cannot read the screen");
  std::string rgb;
  rgb.reserve(std::size_t(width) * height * 3);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      unsigned long pixel = XGetPixel(image, column, row);
      rgb += char(pixel >> 16 & 0xff);
      rgb += char(pixel >> 8 & 0xff);
      rgb += char(pixel & 0xff);
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  return rgb;
}

}  // namespace tovalin::testing
