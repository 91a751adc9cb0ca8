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
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, impl_->window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  XStoreName(display, impl_->window, title.c_str());
  long pid = ::getpid();
  XChangeProperty(display, impl_->window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL,
                  32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  impl_->gc = XCreateGC(display, impl_->window, 0, nullptr);
  XMapRaised(display, impl_->window);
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
  XShapeCombineRectangles(impl_->display, impl_->window, ShapeBounding, 0, 0, ring, 4, ShapeSet,
                          Unsorted);
  XSync(impl_->display, False);
}

void TestWindow::warp_pointer(int x, int y) {
  XWarpPointer(impl_->display, None, DefaultRootWindow(impl_->display), 0, 0, 0, 0, x, y);
  XSync(impl_->display, False);
}

}  // namespace tovalin::testing
