/*
 * Checks UTF-8 sequence by sequence: utf8_sequence_length matches a lead byte with its
 * continuation bytes against the well-formed ranges, and is_utf8 steps through a whole string by
 * those lengths, failing at the first 0.
 */
#include "json/utf8.h"

namespace tovalin::json {

std::size_t utf8_sequence_length(std::string_view bytes) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // The bound check comes first, so a sequence cut short by the end of `bytes` yields 0 instead of
  // reading past it.
  auto cont = [&](std::size_t i) { return i < bytes.size() && (at(i) & 0xC0) == 0x80; };
  unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return cont(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (lead == 0xE0 && at(1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && at(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (lead == 0xF0 && at(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && at(1) > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t length = utf8_sequence_length(bytes.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace tovalin::json
