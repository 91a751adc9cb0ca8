#include <cstdio>
#include <cstdlib>

#include "main/hotkeys.h"
#include "main/startup.h"
#include "main/tray_handlers.h"
#include "settings/settings.h"
#include "shell/embedded_file.h"
#include "shell/tray.h"

namespace tovalin {
namespace {

// Written whole: a shortcut text may hold any character, a zero byte among them.
void log_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

const std::vector<shell::TrayMenuEntry>& tray_menu() {
  static const std::vector<shell::TrayMenuEntry> menu = {
      {"capture", "Capture"}, {"settings", "Settings"}, {"check-updates", "Check for Updates"}, {},
      {"quit", "Quit"},
  };
  return menu;
}

// The built-in tray image, decoded to RGBA. An image that cannot be decoded ends start-up.
shell::RgbaImage tray_image(shell::Tray& tray) {
  const auto* png = shell::find_embedded(shell::embedded_resources_table(), "/icons/tray.png");
  Result<shell::RgbaImage> image = fail("the program holds no tray image");
  if (png) image = tray.decode_png(png->bytes);
  if (!image) {
    log_line("Failed to load tray icon: " + image.error());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*image);
}

Status build_tray(shell::App& app, const Services& services) {
  auto& tray = app.tray();
  shell::TrayIconSpec spec;
  spec.menu = tray_menu();
  spec.image = tray_image(tray);
  spec.tooltip = "Quessel Clone";
  spec.on_menu_event = [&services](shell::App& menu_app, std::string_view id) {
    on_tray_menu_event(menu_app, services, id);
  };
  spec.on_icon_event = [&app, &services](const shell::TrayIconEvent& event) {
    on_tray_icon_click(app, services, event);
  };
  return tray.add_icon(std::move(spec));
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
void register_saved_hotkeys(shell::App& app, const Services& services) {
  Settings settings = load_settings_inner(services.credentials);
  auto hotkey = validate_hotkey_inner(settings.hotkey);
  std::string recording = hotkey ? *hotkey : fallback_record_hotkey(hotkey.error());
  auto screenshot_hotkey = validate_hotkey_inner(settings.screenshot_hotkey);
  std::string screenshot = screenshot_hotkey
                               ? *screenshot_hotkey
                               : fallback_screenshot_hotkey(screenshot_hotkey.error());

  auto applied = apply_hotkeys(app, services, recording, screenshot);
  if (applied) return;
  log_line("[setup] " + applied.error() + "; falling back to default shortcuts");
  auto defaults = apply_hotkeys(app, services, default_hotkey(), default_screenshot_hotkey());
  if (!defaults) log_line("[setup] default shortcuts failed too: " + defaults.error());
}

}  // namespace

Status setup_app(shell::App& app, const Services& services) {
  // The answer is only logged; a capture checks the permission again itself.
  bool granted = services.screen.request_access();
  std::fprintf(stderr, "[startup] CGRequestScreenCaptureAccess() -> %s\n",
               granted ? "true" : "false");

  if (auto tray = build_tray(app, services); !tray) return tray;
  register_saved_hotkeys(app, services);
  return {};
}

}  // namespace tovalin
