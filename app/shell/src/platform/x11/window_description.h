#pragma once

#include "platform/screen_capture.h"
#include "platform/x11/window_stack.h"

#include <X11/Xlib.h>

namespace tovalin::platform::x11 {

// What the window server knows of a top-level window: its owner's process id (_NET_WM_PID), its
// title (_NET_WM_NAME, else WM_NAME) and its layer. Under a reparenting window manager the
// top-level is the manager's frame, and these are read from the client window inside it. X has no
// layers: override-redirect windows (menus, pop-ups, overlays) count as layer 101 and windows kept
// above others (_NET_WM_STATE_ABOVE) as layer 3, like the pop-up and floating levels elsewhere.
WindowDescription describe_window(Display* display, const TopLevel& window);

}  // namespace tovalin::platform::x11
