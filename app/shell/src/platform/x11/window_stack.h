#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace tovalin::platform::x11 {

// A top-level window (a child of the root) as the stack knows it.
struct TopLevel {
  Window id = 0;
  int x = 0, y = 0;
  int width = 0, height = 0;
  bool viewable = false;
  bool override_redirect = false;
  Visual* visual = nullptr;
};

// The root's children in stacking order, bottom first, kept current from the root's structure
// events, so that reading it costs no request to the server.
class WindowStack {
 public:
  WindowStack(Display* display, Window root);

  // Applies the structure events that have arrived since the last call.
  void update();
  const std::vector<TopLevel>& bottom_to_top() const { return windows_; }
  const TopLevel* find(Window id) const;

 private:
  void add_from_server(Window id);
  void remove(Window id);
  TopLevel* find_mutable(Window id);
  void restack(Window id, Window above);
  void apply(const XEvent& event);

  Display* display_;
  Window root_;
  std::vector<TopLevel> windows_;
};

}  // namespace tovalin::platform::x11
