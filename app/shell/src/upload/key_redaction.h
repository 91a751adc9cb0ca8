#pragma once

#include <string>
#include <string_view>

namespace tovalin::upload {

// `text` with each occurrence of `api_key` replaced by "<redacted>", so that a service that
// echoes the key in a failure reply cannot carry it into an error text or a log line. Only the key
// standing as a whole word is replaced, and only a key of at least 8 bytes, as services issue
// them: a short text would match by chance. Every other byte of `text` stays as it was.
std::string redact_key(std::string text, std::string_view api_key);

}  // namespace tovalin::upload
