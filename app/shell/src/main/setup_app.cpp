#include <cstdio>

#include "main/hotkeys.h"
#include "main/startup.h"
#include "platform/screen_capture.h"
#include "settings/settings.h"
#include "state/app_state.h"

namespace tovalin {
namespace {

// Written whole: a shortcut text may hold any character, a zero byte among them.
void log_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string fallback_record_hotkey(const std::string& error) {
  log_line("[setup] saved hotkey rejected (" + error + "), using default");
  return default_hotkey();
}

std::string fallback_screenshot_hotkey(const std::string& error) {
  log_line("[setup] saved screenshot hotkey rejected (" + error + "), using default");
  return default_screenshot_hotkey();
}

// Registers the saved pair (each rejected one replaced by its default), else the defaults. The
// file is never rewritten, and no outcome stops start-up.
void register_saved_hotkeys(shell::App& app) {
  Settings settings = load_settings_inner();
  auto hotkey = validate_hotkey_inner(settings.hotkey);
  std::string recording = hotkey ? *hotkey : fallback_record_hotkey(hotkey.error());
  auto screenshot_hotkey = validate_hotkey_inner(settings.screenshot_hotkey);
  std::string screenshot = screenshot_hotkey
                               ? *screenshot_hotkey
                               : fallback_screenshot_hotkey(screenshot_hotkey.error());

  auto applied = apply_hotkeys(app, recording, screenshot);
  if (applied) return;
  log_line("[setup] " + applied.error() + "; falling back to default shortcuts");
  auto defaults = apply_hotkeys(app, default_hotkey(), default_screenshot_hotkey());
  if (!defaults) log_line("[setup] default shortcuts failed too: " + defaults.error());
}

}  // namespace

Status setup_app(shell::App& app) {
  // The answer is only logged; a capture checks the permission again itself.
  auto screen = app.state().try_get<platform::ScreenCapture>();
  bool granted = screen && screen->request_access();
  std::fprintf(stderr, "[startup] CGRequestScreenCaptureAccess() -> %s\n",
               granted ? "true" : "false");

  app.state().manage(std::make_shared<AppState>());
  register_saved_hotkeys(app);
  return {};
}

}  // namespace tovalin
