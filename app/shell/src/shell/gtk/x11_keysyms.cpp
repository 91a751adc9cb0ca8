/*
 * Maps shortcut key code names to X keysyms through one table that is built on first use and
 * shared by every lookup. The table lists the named punctuation, editing, navigation, numpad and
 * media keys directly, then adds letters, digits, numpad digits and function keys by counting up
 * from the first keysym of each run. keysym_for_key only reads the finished table.
 */
#include "shell/gtk/x11_keysyms.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <map>
#include <string>

namespace tovalin::shell::gtk {
namespace {

// The transparent std::less<> comparator lets find take a std::string_view without first building
// a std::string.
const std::map<std::string, KeySym, std::less<>>& keysyms() {
  // A function-local static is initialized once, even when several threads make the first call
  // together, so later lookups only read it.
  static const std::map<std::string, KeySym, std::less<>> table = [] {
    std::map<std::string, KeySym, std::less<>> all = {
        {"Backquote", XK_grave},
        {"Backslash", XK_backslash},
        {"BracketLeft", XK_bracketleft},
        {"BracketRight", XK_bracketright},
        {"Comma", XK_comma},
        {"Minus", XK_minus},
        {"Period", XK_period},
        {"Quote", XK_apostrophe},
        {"Semicolon", XK_semicolon},
        {"Slash", XK_slash},
        {"Equal", XK_equal},
        {"Backspace", XK_BackSpace},
        {"CapsLock", XK_Caps_Lock},
        {"Enter", XK_Return},
        {"Space", XK_space},
        {"Tab", XK_Tab},
        {"Delete", XK_Delete},
        {"End", XK_End},
        {"Home", XK_Home},
        {"Insert", XK_Insert},
        {"PageDown", XK_Next},
        {"PageUp", XK_Prior},
        {"PrintScreen", XK_Print},
        {"ScrollLock", XK_Scroll_Lock},
        {"Pause", XK_Pause},
        {"Escape", XK_Escape},
        {"ArrowUp", XK_Up},
        {"ArrowDown", XK_Down},
        {"ArrowLeft", XK_Left},
        {"ArrowRight", XK_Right},
        {"NumLock", XK_Num_Lock},
        {"NumpadAdd", XK_KP_Add},
        {"NumpadDecimal", XK_KP_Decimal},
        {"NumpadDivide", XK_KP_Divide},
        {"NumpadEnter", XK_KP_Enter},
        {"NumpadEqual", XK_KP_Equal},
        {"NumpadMultiply", XK_KP_Multiply},
        {"NumpadSubtract", XK_KP_Subtract},
        {"AudioVolumeDown", XF86XK_AudioLowerVolume},
        {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
        {"AudioVolumeMute", XF86XK_AudioMute},
        {"MediaPlay", XF86XK_AudioPlay},
        {"MediaPause", XF86XK_AudioPause},
        // X has one key for both.
        {"MediaPlayPause", XF86XK_AudioPlay},
        {"MediaStop", XF86XK_AudioStop},
        {"MediaTrackNext", XF86XK_AudioNext},
        {"MediaTrackPrevious", XF86XK_AudioPrev},
    };
    // Letter codes map to the lowercase keysyms, which run in order: "KeyA" gives XK_a and "KeyG"
    // gives XK_a + 6.
    for (int i = 0; i < 26; ++i) all.emplace(std::string("Key") + char('A' + i), XK_a + i);
    for (int i = 0; i < 10; ++i) {
      // "Digit5" gives XK_0 + 5 and "Numpad5" gives XK_KP_0 + 5; both keysym runs are consecutive.
      all.emplace(std::string("Digit") + char('0' + i), XK_0 + i);
      all.emplace(std::string("Numpad") + char('0' + i), XK_KP_0 + i);
    }
    // Adds F1 through F24; for example, i = 11 gives "F12" mapped to XK_F1 + 11.
    for (int i = 0; i < 24; ++i) all.emplace("F" + std::to_string(i + 1), XK_F1 + i);
    return all;
  }();
  return table;
}

}  // namespace

KeySym keysym_for_key(std::string_view code) {
  auto found = keysyms().find(code);
  // The lookup is exact and case-sensitive, so "keyg" or "Key G" gives NoSymbol.
  return found == keysyms().end() ? NoSymbol : found->second;
}

}  // namespace tovalin::shell::gtk
