#pragma once

#include <string>

namespace tovalin::upload {

// The status as the three-digit code, a blank and its standard reason phrase ("400 Bad Request",
// "413 Payload Too Large"), or "<unknown status code>" for a code without one.
std::string status_text(long status);

}  // namespace tovalin::upload
