/*
 * Asks for screen capture access when the first check fails, then checks again. When access is
 * still missing, it hides the overlay, opens the privacy pane, notifies the user and fails.
 */
#include "capture/permission.h"

#include <cstdio>

#include <fmt/format.h>

namespace tovalin {

Status ensure_capture_permission(shell::App& app, platform::ScreenCapture& screen,
                                 platform::ProcessLauncher& launcher, shell::Notifier& notifier) {
  if (screen.preflight_access()) return {};
  bool answer = screen.request_access();
  fmt::print(stderr, "[startup] CGRequestScreenCaptureAccess() -> {}\n", answer);
  // Access is judged by this second check; the request's own answer is only printed.
  if (screen.preflight_access()) return {};

  // Failures of the hide and the notification are ignored.
  if (auto overlay = app.get_window("overlay")) (void)overlay->hide();
  // The pane is opened with its outcome unchecked; the failure below is returned either way.
  launcher.open_privacy_pane();
  (void)notifier.notify(
      "Screen recording access needed",
      "macOS is blocking Tovalin from seeing your screen, so a capture would only contain your "
      "wallpaper. Enable Tovalin under Screen & System Audio Recording, then quit Tovalin and "
      "open it again.");
  return fail("Screen recording permission not granted");
}

}  // namespace tovalin
