#pragma once

#include <string_view>

#include "main/services.h"
#include "shell/app.h"
#include "shell/tray.h"

namespace tovalin {

// A left-button release on the tray icon opens the overlay in "record" mode; every other event
// of the icon is ignored.
void on_tray_icon_click(shell::App& app, const Services& services,
                        const shell::TrayIconEvent& event);

// The tray menu's items by id: "quit", "capture", "settings", "check-updates".
void on_tray_menu_event(shell::App& app, const Services& services, std::string_view id);

}  // namespace tovalin
