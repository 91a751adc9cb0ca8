#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovalin::shell {

// Modifier keys of a shortcut, as a set of bits.
enum Modifier : std::uint8_t {
  kAlt = 1 << 0,      // Alt, Option
  kControl = 1 << 1,  // Ctrl, Control
  kShift = 1 << 2,
  kSuper = 1 << 3,  // Super, Cmd, Command, CmdOrCtrl and their longer forms
};

// A system-wide key combination: a set of modifiers and one key. The key is its canonical code
// name ("KeyG", "Digit5", "F5", "ArrowUp", "Numpad0", "AudioVolumeUp", ...), so two spellings of
// the same combination compare equal.
struct Shortcut {
  std::uint8_t modifiers = 0;
  std::string key;

  bool operator==(const Shortcut&) const = default;
};

// Reads the text form: tokens joined by "+", modifiers first and exactly one key last, each token
// trimmed of white space and read without regard to letter case. Fails with a short reason.
Result<Shortcut> parse_shortcut(std::string_view text);

// Removes Unicode white space from both ends; bytes that are not UTF-8 are kept.
std::string_view trim_white_space(std::string_view text);

}  // namespace tovalin::shell
