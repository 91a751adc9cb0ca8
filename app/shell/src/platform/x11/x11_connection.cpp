#include "platform/x11/x11_connection.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace tovalin::platform::x11 {
namespace {

// A connection whose errors are absorbed, with the code of the last one not yet taken.
struct Entry {
  Display* display;
  unsigned char last_error = Success;
};

// The connections whose errors are absorbed. Never destroyed: a recording's connection may still
// be in use by its pump thread while the program ends.
struct Registry {
  std::mutex mutex;
  std::vector<Entry> displays;
  XErrorHandler previous_handler = nullptr;
};

Registry& registry() {
  static auto& instance = *new Registry;
  return instance;
}

std::vector<Entry>::iterator find_entry(Registry& known, Display* display) {
  return std::find_if(known.displays.begin(), known.displays.end(),
                      [&](const Entry& entry) { return entry.display == display; });
}

int absorb_errors(Display* display, XErrorEvent* error) {
  XErrorHandler forward = nullptr;
  {
    auto& known = registry();
    std::lock_guard lock(known.mutex);
    if (auto entry = find_entry(known, display); entry != known.displays.end()) {
      entry->last_error = error->error_code;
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
  known.displays.push_back(Entry{display});
}

void unregister_display(Display* display) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  if (auto entry = find_entry(known, display); entry != known.displays.end()) {
    known.displays.erase(entry);
  }
}

}  // namespace

unsigned char take_last_error(Display* display) {
  auto& known = registry();
  std::lock_guard lock(known.mutex);
  auto entry = find_entry(known, display);
  if (entry == known.displays.end()) return Success;
  return std::exchange(entry->last_error, Success);
}

Result<std::unique_ptr<Connection>> Connection::open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return fail("cannot open the X display");
  register_display(display);
  return std::unique_ptr<Connection>(new Connection(display));
}

Connection::~Connection() {
  // Errors still on their way arrive while the connection is known; once it is let go, a new
  // connection may be given the same address.
  XSync(display_, False);
  unregister_display(display_);
  XCloseDisplay(display_);
}

}  // namespace tovalin::platform::x11
