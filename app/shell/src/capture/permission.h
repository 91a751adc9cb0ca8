#pragma once

#include "base/result.h"
#include "shell/app.h"

namespace tovalin {

// Checks that the program may read the screen, asking the system once when it may not. When access
// is still missing: hides the overlay, opens the privacy settings, tells the user by notification
// and fails with "Screen recording permission not granted".
Status ensure_capture_permission(shell::App& app);

}  // namespace tovalin

namespace tovalin::capture {

// Opens the system's screen-recording privacy settings; the opener is started and left to run.
void open_screen_recording_settings();

}  // namespace tovalin::capture
