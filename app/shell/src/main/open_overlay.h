#pragma once

#include <string_view>

#include "shell/app.h"
#include "state/app_state.h"

namespace tovalin {

// Opens the region overlay over the whole desktop in `mode` ("record" or "screenshot") and sends
// "capture-mode" {mode}. Refuses (no window change, no event) while a recording is active; an
// overlay already visible only gets the new mode. Failures of window operations and the event are
// ignored.
void open_overlay(shell::App& app, const AppState& state, std::string_view mode);

}  // namespace tovalin
