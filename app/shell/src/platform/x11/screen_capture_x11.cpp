/*
 * Answers the screen-capture facility for an X display: access means a fresh connection can read
 * one root pixel, and sessions come from ScreenSession::open with its error passed on. Nothing is
 * kept between calls.
 */
#include "platform/x11/screen_capture_x11.h"

#include "platform/x11/screen_session.h"
#include "platform/x11/x11_connection.h"

namespace tovalin::platform::x11 {
namespace {

class X11ScreenCapture final : public platform::ScreenCapture {
 public:
  bool preflight_access() override {
    auto connection = Connection::open();
    if (!connection) return false;
    // A 1x1 grab at the root's origin is enough to show whether the display's contents can be
    // read.
    XImage* pixel =
        XGetImage((*connection)->display(), (*connection)->root(), 0, 0, 1, 1, AllPlanes, ZPixmap);
    if (!pixel) return false;
    XDestroyImage(pixel);
    return true;
  }
  // X has nobody to ask: access is whatever the display allows.
  bool request_access() override { return preflight_access(); }
  Result<std::unique_ptr<platform::ScreenSession>> open_session(double pixels_per_point) override {
    auto session = ScreenSession::open(pixels_per_point);
    if (!session) return fail(session.error());
    return std::unique_ptr<platform::ScreenSession>(std::move(*session));
  }
};

}  // namespace

std::shared_ptr<platform::ScreenCapture> make_screen_capture() {
  return std::make_shared<X11ScreenCapture>();
}

}  // namespace tovalin::platform::x11
