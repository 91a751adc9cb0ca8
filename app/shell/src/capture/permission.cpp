#include "capture/permission.h"

#include <cstdio>

#include <fmt/format.h>

#include "base/child_process.h"
#include "platform/privacy_pane.h"
#include "platform/screen_capture.h"
#include "shell/notifier.h"

namespace tovalin {

Status ensure_capture_permission(shell::App& app) {
  auto screen = app.state().try_get<platform::ScreenCapture>();
  if (screen && screen->preflight_access()) return {};
  bool answer = screen && screen->request_access();
  fmt::print(stderr, "[startup] CGRequestScreenCaptureAccess() -> {}\n", answer);
  if (screen && screen->preflight_access()) return {};

  // Failures of the hide and the notification are ignored.
  if (auto overlay = app.get_window("overlay")) (void)overlay->hide();
  capture::open_screen_recording_settings();
  if (auto notifier = app.state().try_get<shell::Notifier>()) {
    (void)notifier->notify(
        "Screen recording access needed",
        "macOS is blocking Tovalin from seeing your screen, so a capture would only contain your "
        "wallpaper. Enable Tovalin under Screen & System Audio Recording, then quit Tovalin and "
        "open it again.");
  }
  return fail("Screen recording permission not granted");
}

}  // namespace tovalin

namespace tovalin::capture {

void open_screen_recording_settings() {
  auto opener = platform::privacy_pane_command();
  // A failure to start it is ignored; a started opener is reaped when it ends.
  (void)Child::spawn(Command{opener.program, opener.args, Stdio::Null, Stdio::Null, Stdio::Null});
}

}  // namespace tovalin::capture
