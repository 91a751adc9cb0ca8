#include "platform/x11/x11_connection.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tovalin::platform::x11 {
namespace {

std::mutex registry_mutex;
std::vector<Display*> absorbing_displays;
XErrorHandler previous_handler = nullptr;

int absorb_errors(Display* display, XErrorEvent* error) {
  XErrorHandler forward = nullptr;
  {
    std::lock_guard lock(registry_mutex);
    if (std::find(absorbing_displays.begin(), absorbing_displays.end(), display) !=
        absorbing_displays.end()) {
      return 0;
    }
    forward = previous_handler;
  }
  return forward ? forward(display, error) : 0;
}

void register_display(Display* display) {
  static std::once_flag installed;
  std::call_once(installed, [] { previous_handler = XSetErrorHandler(absorb_errors); });
  std::lock_guard lock(registry_mutex);
  absorbing_displays.push_back(display);
}

void unregister_display(Display* display) {
  std::lock_guard lock(registry_mutex);
  std::erase(absorbing_displays, display);
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return fail("cannot open the X display");
  register_display(display);
  return std::unique_ptr<Connection>(new Connection(display));
}

Connection::~Connection() {
  XCloseDisplay(display_);
  unregister_display(display_);
}

}  // namespace tovalin::platform::x11
