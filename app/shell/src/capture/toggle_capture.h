#pragma once

#include "shell/app.h"

namespace tovalin {

// The recording shortcut's action, on the main thread once per press: opens the overlay in
// "record" mode while no recording runs; while one runs, hands its finish flow to a thread of its
// own and returns at once.
void toggle_capture(shell::App& app);

}  // namespace tovalin
