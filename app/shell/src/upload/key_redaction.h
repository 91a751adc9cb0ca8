#pragma once

#include <string>
#include <string_view>

namespace tovalin::upload {

// `text` with every occurrence of `api_key` replaced by "<redacted>", so that a service that
// echoes the key in a failure reply cannot carry it into an error text or a log line.
std::string redact_key(std::string text, std::string_view api_key);

}  // namespace tovalin::upload
