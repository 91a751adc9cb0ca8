#pragma once

#include <gdk/gdk.h>

#include <span>

#include "shell/geometry_types.h"

namespace tovalin::shell::gtk {

// Cuts the native X window of a realized GdkWindow down to these rectangles (X pixels from its
// top-left corner); no rectangles give the whole window back. GDK is not told: a shape that GDK
// knows of becomes the clip of every paint, and its GL painting path (which the accelerated web
// views take) turns that clip upside down, so that a shape that is not symmetric top to bottom
// loses most of what the page draws. Unknown to GDK, the window is painted whole and the X server
// shows only the shape.
void set_bounding_shape(GdkWindow* window, std::span<const DesktopRect> rects);

}  // namespace tovalin::shell::gtk
