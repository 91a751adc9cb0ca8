#pragma once

#include "base/result.h"

#include <X11/Xlib.h>

#include <memory>

namespace tovalin::platform::x11 {

// A connection to the X display of $DISPLAY whose X errors are absorbed: a failed request only
// fails its own call, and never ends the program as Xlib's default handler does. Errors on other
// connections still reach the handler that was installed before.
class Connection {
 public:
  static Result<std::unique_ptr<Connection>> open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Screen* screen() const { return DefaultScreenOfDisplay(display_); }

 private:
  explicit Connection(Display* display) : display_(display) {}
  Display* display_;
};

// The code of the last X error absorbed on `display` since the previous call (Success when none),
// which the call then forgets. Errors arrive asynchronously: XSync first to see a request's own.
unsigned char take_last_error(Display* display);

}  // namespace tovalin::platform::x11
