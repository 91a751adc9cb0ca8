#include "platform/x11/x11_connection.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tovalin::platform::x11 {
namespace {

// The connections whose errors are absorbed. Never destroyed: a recording's connection may still
// be in use by its pump thread while the program ends.
struct Registry {
  std::mutex mutex;
  std::vector<Display*> displays;
  XErrorHandler previous_handler = nullptr;
};

Registry& registry() {
  static auto& instance = *new Registry;
  return instance;
}

int absorb_errors(Display* display, XErrorEvent* error) {
  XErrorHandler forward = nullptr;
  {
    auto& known = registry();
    std::lock_guard lock(known.mutex);
    if (std::find(known.displays.begin(), known.displays.end(), display) != known.displays.end()) {
      return 0;
    }
    forward = known.previous_handler;
  }
  return forward ? forward(display, error) : 0;
}

void register_display(Display* display) {
  auto& known = registry();
  static std::once_flag installed;
  std::call_once(installed, [&] { known.previous_handler = XSetErrorHandler(absorb_errors); });
  std::lock_guard lock(known.mutex);
  known.displays.push_back(display);
}

void unregister_display(Display* display) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  std::erase(known.displays, display);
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
