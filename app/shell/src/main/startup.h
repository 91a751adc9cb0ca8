#pragma once

#include <functional>
#include <string_view>

#include "main/services.h"
#include "shell/app.h"
#include "shell/context.h"
#include "shell/events.h"
#include "shell/tray.h"

namespace tovalin {

// Assembles the application on the window shell and runs its event loop. It does not come back:
// when the loop ends, the shell ends the process.
void main();

// Unminimizes, shows and focuses the main window; each step's failure is ignored.
void show_main_window(shell::App& app);

// Closing the main window only hides it; every other window closes normally.
void on_main_window_event(shell::Window& window, shell::WindowEvent& event);

// A reopen (a second launch of the program) shows the main window; everything else, exits
// included, is left to the shell.
void on_run_event(shell::App& app, const shell::RunEvent& event);

// A left-button release on the tray icon opens the overlay in "record" mode; every other event
// of the icon is ignored.
void on_tray_icon_click(shell::App& app, const Services& services,
                        const shell::TrayIconEvent& event);

// The tray menu's items by id: "quit", "capture", "settings", "check-updates".
void on_tray_menu_event(shell::App& app, const Services& services, std::string_view id);

// The setup step, run once by the shell after the windows exist.
Status setup_app(shell::App& app, const Services& services);

// Builds the application context from the build's configuration, permission sets and pages.
shell::Context generate_context();

// Runs `build` on a thread of its own with an 8 MiB stack and waits for it. An exception there
// writes one line to standard error and ends the process with status 101.
shell::Context build_context_on_thread(const std::function<shell::Context()>& build);

}  // namespace tovalin
