#pragma once

#include <string_view>

#include "shell/invoke.h"

namespace tovalin::shell {

// Turns a message that a page posted into a command call, or into the error the page gets when it
// is malformed: the message must be an object {cmd: text, args: object (optional)}. A text that is
// not JSON, or nests deeper than the strict reader allows, is refused with the reader's message.
Result<Invoke> decode_page_message(std::string_view json_text);

}  // namespace tovalin::shell
