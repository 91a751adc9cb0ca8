/*
 * Handles the tray icon and tray menu. A left-button release on the icon, or the "capture" item,
 * opens the overlay in "record" mode. "settings" brings up the main window, and "check-updates"
 * also emits a "check-for-updates" event. "quit" exits with status 0, and unknown ids are ignored.
 */
#include "main/tray_handlers.h"

#include "main/open_overlay.h"
#include "main/startup.h"

namespace tovalin {

void on_tray_icon_click(shell::App& app, const Services& services,
                        const shell::TrayIconEvent& event) {
  // Only the release acts, so pressing the button without letting go does nothing.
  if (event.kind == shell::TrayIconEvent::Kind::Click &&
      event.button == shell::TrayIconEvent::Button::Left &&
      event.state == shell::TrayIconEvent::ButtonState::Up) {
    open_overlay(app, services.state, "record");
  }
}

void on_tray_menu_event(shell::App& app, const Services& services, std::string_view id) {
  if (id == "quit") {
    app.exit(0);  // even while a recording runs: nothing is finished first
  } else if (id == "capture") {
    open_overlay(app, services.state, "record");
  } else if (id == "settings") {
    show_main_window(app);
  } else if (id == "check-updates") {
    show_main_window(app);
    (void)app.emit("check-for-updates", nullptr);  // a failure to send is ignored
  }
}

}  // namespace tovalin
