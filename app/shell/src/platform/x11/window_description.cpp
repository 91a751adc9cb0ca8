/*
 * Reads what describe_window reports for one top-level window from X properties. describe_window
 * first walks down from the top-level to the client window that carries WM_STATE, then reads the
 * PID, the title and _NET_WM_STATE from that client. The layer comes from the TopLevel's own
 * override_redirect flag before any state is read. Atoms are interned anew on every call.
 */
#include "platform/x11/window_description.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <optional>
#include <string>
#include <vector>

namespace tovalin::platform::x11 {
namespace {

constexpr std::int64_t kPopUpLayer = 101;
constexpr std::int64_t kFloatingLayer = 3;

// The 32-bit items of a property, or none when the window lacks it.
std::optional<std::vector<unsigned long>> cardinals(Display* display, Window window, Atom property,
                                                    Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so at most 1024 items come back and any further ones
  // are left unread.
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual_type, &format,
                         &count, &remaining, &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::vector<unsigned long>> items;
  // A property stored with another type or format gives no items, the same as a missing one.
  if (actual_type == type && format == 32) {
    // Xlib hands format-32 items back as an array of long, so unsigned long is the element width
    // here.
    auto* values = reinterpret_cast<unsigned long*>(data);
    items.emplace(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

bool has_property(Display* display, Window window, Atom property) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // A length of zero fetches no data; an actual type of None is how Xlib says the property does
  // not exist.
  bool found = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType,
                                  &actual_type, &format, &count, &remaining, &data) == Success &&
               actual_type != None;
  if (data) XFree(data);
  return found;
}

// The client window that a window manager's frame holds (the one with WM_STATE), else the window.
Window client_window(Display* display, Window window, Atom wm_state, int depth = 0) {
  // The depth cap stops the walk three levels below the top-level. The caller checks again for
  // WM_STATE, so a window returned only because of the cap is not taken as a client.
  if (has_property(display, window, wm_state) || depth == 3) return window;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
  Window client = 0;
  // Children come bottom first, and the first one whose subtree holds a client wins.
  for (unsigned i = 0; i < count && !client; ++i) {
    Window found = client_window(display, children[i], wm_state, depth + 1);
    if (has_property(display, found, wm_state)) client = found;
  }
  if (children) XFree(children);
  // With no WM_STATE anywhere below, properties are read from the top-level itself.
  return client ? client : window;
}

std::optional<std::string> title(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  // WM_NAME is tried only when _NET_WM_NAME gives no text.
  for (Atom property : {net_name, static_cast<Atom>(XA_WM_NAME)}) {
    XTextProperty text{};
    if (!XGetTextProperty(display, window, &text, property) || !text.value) continue;
    std::optional<std::string> result;
    // UTF8_STRING text is 8-bit, so nitems is its length in bytes.
    if (text.encoding == utf8) {
      result.emplace(reinterpret_cast<char*>(text.value), text.nitems);
    } else {
      char** list = nullptr;
      int count = 0;
      // A non-negative result counts characters that could not be converted, so partial
      // conversions are kept; only the first string is used.
      if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && count > 0) {
        result.emplace(list[0]);
      }
      if (list) XFreeStringList(list);
    }
    XFree(text.value);
    if (result) return result;
  }
  return std::nullopt;
}

}  // namespace

WindowDescription describe_window(Display* display, const TopLevel& window) {
  WindowDescription description;
  description.number = static_cast<std::int64_t>(window.id);
  Window client = client_window(display, window.id, XInternAtom(display, "WM_STATE", False));
  if (auto pid =
          cardinals(display, client, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL);
      pid && !pid->empty()) {
    description.owner_pid = static_cast<std::int64_t>(pid->front());
  }
  description.title = title(display, client);
  std::int64_t layer = 0;
  // An override-redirect window is a pop-up whatever its _NET_WM_STATE says, so that property is
  // not read for it.
  if (window.override_redirect) {
    layer = kPopUpLayer;
  } else if (auto states = cardinals(display, client, XInternAtom(display, "_NET_WM_STATE", False),
                                     XA_ATOM)) {
    Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    for (auto state : *states) {
      if (state == above) layer = kFloatingLayer;
    }
  }
  description.layer = layer;
  return description;
}

}  // namespace tovalin::platform::x11
