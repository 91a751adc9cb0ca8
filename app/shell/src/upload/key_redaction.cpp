#include "upload/key_redaction.h"

namespace tovalin::upload {

std::string redact_key(std::string text, std::string_view api_key) {
  if (api_key.empty()) return text;
  constexpr std::string_view kMark = "<redacted>";
  for (auto at = text.find(api_key); at != std::string::npos;
       at = text.find(api_key, at + kMark.size())) {
    text.replace(at, api_key.size(), kMark);
  }
  return text;
}

}  // namespace tovalin::upload
