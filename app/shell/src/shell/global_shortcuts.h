#pragma once

#include <functional>
#include <string_view>

#include "shell/result.h"
#include "shell/shortcut.h"

namespace tovalin::shell {

enum class ShortcutState { Pressed, Released };

// System-wide shortcuts. The global-shortcut service registers its implementation in the managed
// state. Handlers run on the main thread, once when the combination is pressed (a key held down
// does not repeat it) and once when it is let go; a handler must not register or unregister.
class GlobalShortcuts {
 public:
  using Handler = std::function<void(ShortcutState)>;
  virtual ~GlobalShortcuts() = default;

  // Registers the shortcut that `text` names (see parse_shortcut). Fails with the reason when the
  // text is not a shortcut, when the same shortcut is registered already, or when the system
  // refuses it (another program holds the combination, the keyboard has no such key).
  virtual Status register_shortcut(std::string_view text, Handler handler) = 0;
  // Lets go of every shortcut registered here.
  virtual Status unregister_all() = 0;
};

}  // namespace tovalin::shell
