#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovalin::shell::gtk {

// A press of the first button on an element marked `data-drag-region` (not on a button or an
// element marked `data-no-drag` inside it) moves the window, so that a borderless window can be
// dragged by its page. The page calls no window command for it.
void enable_drag_regions(GtkWindow* window, WebKitWebView* view);

}  // namespace tovalin::shell::gtk
