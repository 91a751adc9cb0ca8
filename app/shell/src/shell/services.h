#pragma once

#include <filesystem>
#include <memory>

#include "shell/clipboard.h"
#include "shell/global_shortcuts.h"
#include "shell/notifier.h"
#include "shell/platform_service.h"

namespace tovalin::shell {

// A platform service with the interface it gives the program's code: the service goes to the
// builder, the interface to the program. The interface works once the service is initialised.
template <class Interface>
struct ServiceWith {
  std::unique_ptr<PlatformService> service;
  std::shared_ptr<Interface> interface;
};

// The platform services of the desktop shell this program is linked with.
ServiceWith<GlobalShortcuts> make_global_shortcut_service();
ServiceWith<Notifier> make_notification_service();
ServiceWith<Clipboard> make_clipboard_service();
std::unique_ptr<PlatformService> make_dialog_service();
std::unique_ptr<PlatformService> make_shell_open_service();
std::unique_ptr<PlatformService> make_file_access_service();
std::unique_ptr<PlatformService> make_process_service();

// The program's command line, kept for the shell (automation flag, relaunch).
void remember_command_line(int argc, char** argv);
// The program's file as it was found at start; empty when it could not be found. An update
// replaces this file, and the relaunch starts it.
std::filesystem::path installed_program_path();

}  // namespace tovalin::shell
