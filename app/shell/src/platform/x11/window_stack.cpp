/*
 * Keeps a copy of the root's children in stacking order by applying the root's structure events.
 * The constructor selects those events and then takes an XQueryTree snapshot. After that, update
 * drains every queued event on the display through apply, which edits windows_ in place. Events
 * that apply does not handle are still taken off the queue and dropped.
 */
#include "platform/x11/window_stack.h"

#include <algorithm>

namespace tovalin::platform::x11 {

WindowStack::WindowStack(Display* display, Window root) : display_(display), root_(root) {
  // Events first, then the snapshot: events queued meanwhile only repeat what the snapshot shows.
  XSelectInput(display_, root_, SubstructureNotifyMask);
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, root_, &root_return, &parent, &children, &count)) {
    // XQueryTree lists children bottom first, which is the order windows_ keeps.
    for (unsigned i = 0; i < count; ++i) add_from_server(children[i]);
    if (children) XFree(children);
  }
}

// The returned pointer points into windows_ and is only good until the next change to the vector.
const TopLevel* WindowStack::find(Window id) const {
  auto found = std::find_if(windows_.begin(), windows_.end(),
                            [id](const TopLevel& window) { return window.id == id; });
  return found == windows_.end() ? nullptr : &*found;
}

TopLevel* WindowStack::find_mutable(Window id) { return const_cast<TopLevel*>(find(id)); }

void WindowStack::add_from_server(Window id) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, id, &attributes)) return;  // gone meanwhile
  // Removing first keeps each id listed once. The window then goes to the top, where X places
  // newly created and newly reparented children.
  remove(id);
  windows_.push_back({id, attributes.x, attributes.y, attributes.width, attributes.height,
                      attributes.map_state == IsViewable,
                      static_cast<bool>(attributes.override_redirect), attributes.visual});
}

void WindowStack::remove(Window id) {
  std::erase_if(windows_, [id](const TopLevel& window) { return window.id == id; });
}

// For example, with [A, B, C], restack(C, A) erases C and inserts it after A, giving [A, C, B]. An
// above of None matches nothing and puts the window at the bottom.
void WindowStack::restack(Window id, Window above) {
  auto found = std::find_if(windows_.begin(), windows_.end(),
                            [id](const TopLevel& window) { return window.id == id; });
  if (found == windows_.end()) return;
  TopLevel moved = *found;
  windows_.erase(found);
  auto sibling = std::find_if(windows_.begin(), windows_.end(),
                              [above](const TopLevel& window) { return window.id == above; });
  windows_.insert(sibling == windows_.end() ? windows_.begin() : sibling + 1, moved);
}

void WindowStack::apply(const XEvent& event) {
  switch (event.type) {
    case CreateNotify:
      if (event.xcreatewindow.parent == root_) add_from_server(event.xcreatewindow.window);
      break;
    case DestroyNotify:
      remove(event.xdestroywindow.window);
      break;
    case MapNotify:
      // Only the viewable flag and override-redirect change here; geometry waits for
      // ConfigureNotify.
      if (auto* window = find_mutable(event.xmap.window)) {
        window->viewable = true;
        window->override_redirect = event.xmap.override_redirect;
      }
      break;
    case UnmapNotify:
      if (auto* window = find_mutable(event.xunmap.window)) window->viewable = false;
      break;
    case ConfigureNotify:
      if (auto* window = find_mutable(event.xconfigure.window)) {
        window->x = event.xconfigure.x;
        window->y = event.xconfigure.y;
        window->width = event.xconfigure.width;
        window->height = event.xconfigure.height;
        window->override_redirect = event.xconfigure.override_redirect;
        // Restacking comes after the field updates because it copies the entry, which carries the
        // new geometry along. It also erases and reinserts, so `window` must not be used after it.
        restack(event.xconfigure.window, event.xconfigure.above);
      }
      break;
    case GravityNotify:
      if (auto* window = find_mutable(event.xgravity.window)) {
        window->x = event.xgravity.x;
        window->y = event.xgravity.y;
      }
      break;
    case ReparentNotify:
      // A window reparented into a frame stops being a top-level; one reparented to the root is
      // read anew.
      if (event.xreparent.parent == root_) {
        add_from_server(event.xreparent.window);
      } else {
        remove(event.xreparent.window);
      }
      break;
    case CirculateNotify: {
      auto found = std::find_if(windows_.begin(), windows_.end(), [&](const TopLevel& window) {
        return window.id == event.xcirculate.window;
      });
      if (found == windows_.end()) break;
      TopLevel moved = *found;
      windows_.erase(found);
      // PlaceOnTop moves the window to the back of the vector, which is the top; any other place
      // moves it to the front.
      if (event.xcirculate.place == PlaceOnTop) {
        windows_.push_back(moved);
      } else {
        windows_.insert(windows_.begin(), moved);
      }
      break;
    }
    default:
      break;
  }
}

void WindowStack::update() {
  // XPending returns zero once the queue is empty, so the loop never blocks waiting for events.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    apply(event);
  }
}

}  // namespace tovalin::platform::x11
