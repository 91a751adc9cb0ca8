/*
 * Turns raw bytes, such as a child process's output, into valid UTF-8, and splits text into lines.
 */
#include "capture/utf8.h"

namespace tovalin::capture {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadByte {
  int length;                // bytes in the sequence; 0 when the byte cannot start one
  unsigned char second_low;  // the range the second byte must lie in
  unsigned char second_high;
};

// The narrower second-byte ranges after E0, ED, F0 and F4 reject overlong forms, surrogates and
// values past the Unicode range, as UTF-8 requires.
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

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto lead = classify(static_cast<unsigned char>(bytes[at]));
    if (lead.length == 1) {
      text += bytes[at++];
      continue;
    }
    // A byte that cannot start a sequence gets no valid prefix and is replaced alone.
    std::size_t valid = lead.length == 0 ? 0 : 1;
    while (valid > 0 && valid < static_cast<std::size_t>(lead.length) &&
           at + valid < bytes.size()) {
      auto next = static_cast<unsigned char>(bytes[at + valid]);
      bool in_range = valid == 1 ? next >= lead.second_low && next <= lead.second_high
                                 : next >= 0x80 && next <= 0xBF;
      if (!in_range) break;
      ++valid;
    }
    // Only a whole sequence is copied. Bytes E2 82 41 keep two bytes as a prefix, which are
    // replaced by one kReplacement, and then 'A' is copied; a lead byte cut off at the end is
    // replaced too.
    if (valid > 0 && valid == static_cast<std::size_t>(lead.length)) {
      text.append(bytes.substr(at, valid));
    } else {
      text += kReplacement;
    }
    at += valid == 0 ? 1 : valid;
  }
  return text;
}

// The text "a\r\nb\n" yields "a" and "b": a final newline adds no empty line, and a lone "\n"
// yields one empty line. A carriage return is dropped only before a newline, so an unterminated
// last line keeps it. Empty input yields no lines.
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

}  // namespace tovalin::capture
