/*
 * Sets the X bounding shape of a GDK window's native X window directly through the Xlib shape
 * extension.
 */
#include "shell/gtk/x11_shape.h"

#include <gdk/gdkx.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <vector>

namespace tovalin::shell::gtk {

void set_bounding_shape(GdkWindow* window, std::span<const DesktopRect> rects) {
  Display* display = GDK_WINDOW_XDISPLAY(window);
  ::Window id = GDK_WINDOW_XID(window);
  if (rects.empty()) {
    // A None mask with ShapeSet removes the bounding shape entirely, rather than setting a shape
    // that holds nothing.
    XShapeCombineMask(display, id, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  std::vector<XRectangle> parts;
  for (const auto& rect : rects) {
    // Empty rectangles are skipped, so a list holding only empty rectangles reaches the call below
    // with zero rectangles rather than taking the branch above.
    if (rect.empty()) continue;
    // XRectangle stores 16-bit fields, so each value is narrowed to that width here.
    parts.push_back({static_cast<short>(rect.x), static_cast<short>(rect.y),
                     static_cast<unsigned short>(rect.w), static_cast<unsigned short>(rect.h)});
  }
  // ShapeSet replaces any earlier shape, and Unsorted tells the server to assume no particular
  // order among the rectangles.
  XShapeCombineRectangles(display, id, ShapeBounding, 0, 0, parts.data(),
                          static_cast<int>(parts.size()), ShapeSet, Unsorted);
}

}  // namespace tovalin::shell::gtk
