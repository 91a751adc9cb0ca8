#pragma once

#include <string_view>

#include "base/result.h"

namespace tovalin::shell::gtk {

bool command_line_has(std::string_view flag);
// Whether the program's file can be started again; fails with the reason.
Status can_relaunch();
// Replaces this process with a new run of the program, with the same arguments.
[[noreturn]] void relaunch_program();

}  // namespace tovalin::shell::gtk
