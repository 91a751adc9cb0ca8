#pragma once

#include <string>

namespace tovalin {

// The system's text for an errno value, as a failure reads it: "No such file or directory (os error
// 2)".
std::string os_error_text(int error);

// The system's description of an errno value alone: "No such file or directory".
std::string os_error_description(int error);

}  // namespace tovalin
