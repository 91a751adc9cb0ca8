#include "capture/toggle_capture.h"

#include "geometry/overlay.h"
#include "state/app_state.h"

namespace tovalin {

void toggle_capture(shell::App& app) {
  auto state = app.state().try_get<AppState>();
  if (state && state->capture_active())
    return;  // finishing a recording comes with the capture flow
  open_overlay(app, "record");
}

}  // namespace tovalin
