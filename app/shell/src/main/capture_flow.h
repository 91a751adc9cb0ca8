#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "capture/recording.h"
#include "main/services.h"
#include "shell/app.h"
#include "state/app_state.h"

namespace tovalin {

// Opens the region overlay over the whole desktop in `mode` ("record" or "screenshot") and sends
// "capture-mode" {mode}. Refuses (no window change, no event) while a recording is active; an
// overlay already visible only gets the new mode. Failures of window operations and the event are
// ignored.
void open_overlay(shell::App& app, const AppState& state, std::string_view mode);

// "start_capture": checks the selection (CSS pixels of the overlay), the permission and the frame
// rate, clears the screen of the program's windows, starts the recording and puts up the outline
// and the pill. Answers once the recording runs.
Status start_capture(shell::App& app, const Services& services, double x, double y, double w,
                     double h, std::optional<double> dpr);

// "stop_capture": takes the running recording and starts its finish flow on the shared runtime
// without waiting for it; fails with "No active capture" when none runs.
Status stop_capture(shell::App& app, const Services& services);

// The finish flow of one recording that its caller has taken from the running slot, so that it
// runs once per recording. Never fails: outcomes go to notifications and standard error.
void finish_capture(shell::App& app, const Services& services,
                    std::shared_ptr<capture::Recording> recording);

// "take_screenshot": checks the selection and the permission, clears the screen, captures the
// region as a PNG and delivers it. Problems after the checks are reported by notification.
Status take_screenshot(shell::App& app, const Services& services, double x, double y, double w,
                       double h, std::optional<double> dpr);

// The recording shortcut's action, on the main thread once per press: opens the overlay in
// "record" mode while no recording runs; while one runs, hands its finish flow to the runtime and
// returns at once.
void toggle_capture(shell::App& app, const Services& services);

}  // namespace tovalin
