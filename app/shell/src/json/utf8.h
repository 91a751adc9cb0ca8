#pragma once

#include <cstddef>
#include <string_view>

namespace tovalin::json {

// Length of the well-formed UTF-8 sequence at the start of `bytes` (not empty), or 0 when it is
// not one (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t utf8_sequence_length(std::string_view bytes);

bool is_utf8(std::string_view bytes);

}  // namespace tovalin::json
