#pragma once

#include "capture/active_recording.h"
#include "platform/capture_devices.h"
#include "platform/credential_store.h"
#include "platform/process_launcher.h"
#include "platform/screen_capture.h"
#include "shell/clipboard.h"
#include "shell/global_shortcuts.h"
#include "shell/notifier.h"
#include "state/app_state.h"

namespace tovalin {

// Everything the program's code uses besides the application handle, given to it once at start:
// the platform's and the shell's services and the program's own state. main.cpp builds it from the
// system's implementations, tests from fakes; each member outlives the application. The settings
// are the file at settings_path() with the API key in `credentials`.
struct Services {
  platform::ScreenCapture& screen;
  const platform::CaptureDevices& devices;
  platform::ProcessLauncher& launcher;
  platform::CredentialStore& credentials;
  shell::Notifier& notifier;
  shell::Clipboard& clipboard;
  shell::GlobalShortcuts& shortcuts;

  AppState& state;
  capture::ActiveRecording& recording;
};

}  // namespace tovalin
