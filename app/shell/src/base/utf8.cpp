#include "base/utf8.h"

namespace tovalin {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadByte {
  std::size_t length;         // bytes in the sequence; 0 when the byte cannot start one
  unsigned char second_low;   // the range the second byte must lie in (it rules out overlong
  unsigned char second_high;  // forms, surrogates and code points beyond U+10FFFF)
};

LeadByte classify(unsigned char byte) {
  if (byte < 0x80) return {1, 0, 0};
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes from the start of `bytes` (not empty) belong to the sequence its first byte
// begins: the whole sequence when it is well formed, else its maximal valid prefix (0 when the
// first byte cannot begin one).
std::size_t valid_prefix(std::string_view bytes, const LeadByte& lead) {
  if (lead.length <= 1) return lead.length;
  std::size_t valid = 1;
  while (valid < lead.length && valid < bytes.size()) {
    auto next = static_cast<unsigned char>(bytes[valid]);
    bool in_range = valid == 1 ? next >= lead.second_low && next <= lead.second_high
                               : next >= 0x80 && next <= 0xBF;
    if (!in_range) break;
    ++valid;
  }
  return valid;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes) {
  auto lead = classify(static_cast<unsigned char>(bytes[0]));
  return valid_prefix(bytes, lead) == lead.length ? lead.length : 0;
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t length = utf8_sequence_length(bytes.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto rest = bytes.substr(at);
    auto lead = classify(static_cast<unsigned char>(rest[0]));
    std::size_t valid = valid_prefix(rest, lead);
    if (valid > 0 && valid == lead.length) {
      text.append(rest.substr(0, valid));
    } else {
      text += kReplacement;
    }
    at += valid == 0 ? 1 : valid;
  }
  return text;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace tovalin
