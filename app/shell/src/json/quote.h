#pragma once

#include <string>
#include <string_view>

namespace tovalin::json {

// A text as messages and log lines show it: in double quotes, with the quote, the backslash and
// the control characters (U+0000 to U+001F, U+007F, U+0080 to U+009F) escaped, as in
// "a\"b\\c\n\0\u{1}\u{85}".
std::string quoted(std::string_view text);

}  // namespace tovalin::json
