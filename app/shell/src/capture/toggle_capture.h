#pragma once

#include "shell/app.h"

namespace tovalin {

// The recording shortcut's action: opens the overlay in "record" mode while nothing records, and
// finishes the running recording otherwise.
void toggle_capture(shell::App& app);

}  // namespace tovalin
