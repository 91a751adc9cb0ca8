#pragma once

#include <memory>

#include "capture/active_recording.h"
#include "capture/support/fake_screen.h"
#include "main/services.h"
#include "platform/linux/desktop.h"
#include "settings/memory_credential_store.h"
#include "state/app_state.h"
#include "support/fake_app.h"
#include "support/fake_shortcuts.h"

namespace tovalin::testing {

// The program's services for tests: fakes of the screen, the credential store,
// the notifier, the clipboard and the shortcuts, and the system's own capture devices and programs,
// which need no library of the desktop (ffmpeg and xdg-open are found on the search path).
struct TestServices {
  TestServices() = default;
  TestServices(const TestServices&) = delete;
  TestServices& operator=(const TestServices&) = delete;

  std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
  std::unique_ptr<platform::CaptureDevices> devices = platform::linux_os::make_capture_devices();
  std::unique_ptr<platform::ProcessLauncher> launcher = platform::linux_os::make_process_launcher();
  std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  std::shared_ptr<KeptClipboard> clipboard = std::make_shared<KeptClipboard>();
  std::shared_ptr<FakeShortcuts> shortcuts = std::make_shared<FakeShortcuts>();
  AppState state;
  capture::ActiveRecording recording;

  const Services services{*screen,    *devices,   *launcher, *credentials, *notifier,
                          *clipboard, *shortcuts, state,     recording};
};

}  // namespace tovalin::testing
