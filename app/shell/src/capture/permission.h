#pragma once

#include "base/result.h"
#include "platform/process_launcher.h"
#include "platform/screen_capture.h"
#include "shell/app.h"
#include "shell/notifier.h"

namespace tovalin {

// Checks that the program may read the screen, asking the system once when it may not. When access
// is still missing: hides the overlay, opens the privacy settings, tells the user by notification
// and fails with "Screen recording permission not granted".
Status ensure_capture_permission(shell::App& app, platform::ScreenCapture& screen,
                                 platform::ProcessLauncher& launcher, shell::Notifier& notifier);

}  // namespace tovalin
