#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovalin::upload {

// The service's message in a failure reply: the string member "error" of a JSON object, unchanged
// (even when empty). None when the text is not JSON, not an object, or has no string "error".
std::optional<std::string> service_error_message(std::string_view body);

}  // namespace tovalin::upload
