#pragma once

#include <string_view>

namespace tovalin::shell {

// What the shell's open command may open: mail addresses, telephone numbers and web addresses,
// each with a word character right after its scheme ("mailto:", "tel:", "http://", "https://").
bool may_open(std::string_view address);

}  // namespace tovalin::shell
