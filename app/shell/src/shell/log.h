#pragma once

#include <string_view>

namespace tovalin::shell {

// The shell's own diagnostics on standard error. Debug lines appear only when the environment
// variable TOVALIN_LOG is "debug".
void log_debug(std::string_view line);
void log_error(std::string_view line);

}  // namespace tovalin::shell
