#pragma once

#include <X11/X.h>

#include <string_view>

namespace tovalin::shell::gtk {

// The X keysym of a shortcut key's code name ("KeyG", "ArrowUp", ...), NoSymbol for none.
KeySym keysym_for_key(std::string_view code);

}  // namespace tovalin::shell::gtk
