#include "upload/key_redaction.h"

namespace tovalin::upload {
namespace {

// Services issue keys far longer than this; a shorter text recurs by chance in any message.
constexpr std::size_t kShortestRedactedKey = 8;

// Letters, digits, "-", "_" and every byte of a multi-byte character: the key is only redacted
// where it stands as a whole word, not inside a longer one.
bool word_byte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z') || c == '-' || c == '_';
}

}  // namespace

std::string redact_key(std::string text, std::string_view api_key) {
  if (api_key.size() < kShortestRedactedKey) return text;
  constexpr std::string_view kMark = "<redacted>";
  std::string out;
  std::size_t copied = 0;
  for (auto at = text.find(api_key); at != std::string::npos; at = text.find(api_key, at + 1)) {
    std::size_t end = at + api_key.size();
    bool starts_word = at == 0 || !word_byte(text[at - 1]) || !word_byte(api_key.front());
    bool ends_word = end == text.size() || !word_byte(text[end]) || !word_byte(api_key.back());
    if (at < copied || !starts_word || !ends_word) continue;
    out.append(text, copied, at - copied);
    out += kMark;
    copied = end;
  }
  out.append(text, copied);
  return out;
}

}  // namespace tovalin::upload
