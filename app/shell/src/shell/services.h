#pragma once

#include <filesystem>
#include <memory>

#include "shell/platform_service.h"

namespace tovalin::shell {

// The platform services of the desktop shell this program is linked with.
std::unique_ptr<PlatformService> make_global_shortcut_service();
std::unique_ptr<PlatformService> make_notification_service();
std::unique_ptr<PlatformService> make_clipboard_service();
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
