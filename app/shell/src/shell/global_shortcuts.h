#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "shell/shortcut.h"
#include "shell/window.h"

namespace tovalin::shell {

enum class ShortcutState { Pressed, Released };

// System-wide shortcuts, given to the program by the entry point. Handlers run on the main thread,
// once when the combination is pressed (a key held down does not repeat it) and once when it is let
// go; a handler must not register or unregister, but it may show and hide windows.
//
// A system-wide shortcut takes its key combination from every other program on the display. The
// service lets go of all of them while a page of the program records a combination of its own
// (the page command "plugin:global-shortcut|set_listening"), so that every key reaches that page.
class GlobalShortcuts {
 public:
  using Handler = std::function<void(ShortcutState)>;
  virtual ~GlobalShortcuts() = default;

  // Registers the shortcut that `text` names (see parse_shortcut). Fails with the reason when the
  // text is not a shortcut, when the same shortcut is registered already, or when the system
  // refuses it (another program holds the combination, the keyboard has no such key).
  virtual Status register_shortcut(std::string_view text, Handler handler) = 0;
  // Registers a shortcut whose combination is taken only while `window` is shown: taken as it is
  // shown and let go as it is hidden or closed, however that happens. Fails like
  // register_shortcut, except that a combination held by another program is met only when the
  // window shows; then the shortcut stays without its key until the window shows again.
  virtual Status register_while_shown(std::string_view text, std::shared_ptr<Window> window,
                                      Handler handler) = 0;
  // Lets go of every shortcut registered here.
  virtual Status unregister_all() = 0;
};

}  // namespace tovalin::shell
