#include <cstdio>

#include "main/startup.h"
#include "platform/screen_capture.h"
#include "state/app_state.h"

namespace tovalin {

Status setup_app(shell::App& app) {
  // The answer is only logged; a capture checks the permission again itself.
  auto screen = app.state().try_get<platform::ScreenCapture>();
  bool granted = screen && screen->request_access();
  std::fprintf(stderr, "[startup] CGRequestScreenCaptureAccess() -> %s\n",
               granted ? "true" : "false");

  app.state().manage(std::make_shared<AppState>());
  return {};
}

}  // namespace tovalin
