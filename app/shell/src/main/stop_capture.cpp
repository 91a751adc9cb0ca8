#include <system_error>
#include <thread>

#include "capture/active_recording.h"
#include "capture/toggle_capture.h"
#include "geometry/overlay.h"
#include "main/capture_bodies.h"

namespace tovalin {

Status stop_capture(shell::App& app, AppState& state) {
  // Taking the recording clears the flag in the same step, so of stops that arrive together only
  // one gets it; the others find nothing running.
  auto recording = capture::active_recording(app).claim(state);
  if (!recording) return fail("No active capture");
  app.runtime().spawn([&app, recording] { finish_capture(app, recording); });
  return {};
}

void toggle_capture(shell::App& app) {
  auto state = app.state().try_get<AppState>();
  auto recording = state ? capture::active_recording(app).claim(*state) : nullptr;
  if (!recording) {
    open_overlay(app, "record");
    return;
  }
  try {
    std::thread([&app, recording] { finish_capture(app, recording); }).detach();
  } catch (const std::system_error&) {
    // Without a thread of its own the flow runs on the shared runtime; it still runs once.
    app.runtime().spawn([&app, recording] { finish_capture(app, recording); });
  }
}

}  // namespace tovalin
