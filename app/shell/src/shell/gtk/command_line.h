#pragma once

#include <string_view>

namespace tovalin::shell::gtk {

bool command_line_has(std::string_view flag);
// Replaces this process with a new run of the program, with the same arguments.
[[noreturn]] void relaunch_program();

}  // namespace tovalin::shell::gtk
