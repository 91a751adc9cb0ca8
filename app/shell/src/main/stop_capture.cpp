#include "main/capture_bodies.h"
#include "main/open_overlay.h"

namespace tovalin {

Status stop_capture(shell::App& app, const Services& services) {
  // Taking the recording clears the flag in the same step, so of stops that arrive together only
  // one gets it; the others find nothing running.
  auto recording = services.recording.claim(services.state);
  if (!recording) return fail("No active capture");
  app.runtime().spawn([&app, &services, recording] { finish_capture(app, services, recording); });
  return {};
}

void toggle_capture(shell::App& app, const Services& services) {
  auto recording = services.recording.claim(services.state);
  if (!recording) {
    open_overlay(app, services.state, "record");
    return;
  }
  app.runtime().spawn([&app, &services, recording] { finish_capture(app, services, recording); });
}

}  // namespace tovalin
