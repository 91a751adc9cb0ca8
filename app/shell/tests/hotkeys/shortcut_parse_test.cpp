/*
 * Tests parse_shortcut and trim_white_space. parse_shortcut splits a text on '+' and trims each
 * part. Modifier names fold into a bit set, and the one remaining key name maps to a single key
 * code. A table built in code checks every accepted key name, including aliases, in several
 * spellings. Further tables check modifier aliases and texts that must be refused, and the last
 * test pins which characters count as white space.
 */
#include <gtest/gtest.h>

#include "shell/shortcut.h"

namespace tovalin::shell {
namespace {

// Every key name that the text form knows, with the key it names.
TEST(ShortcutParser, EveryKeyNameParsesToItsKey) {
  // The table pairs each accepted name with its code. Letters map to KeyA–KeyZ and digits to
  // DigitN, while NumN and NumpadN both map to NumpadN, and F1–F24 map to themselves.
  std::vector<std::pair<std::string, std::string>> cases;
  for (char c = 'A'; c <= 'Z'; ++c) {
    std::string code = std::string("Key") + c;
    cases.insert(cases.end(), {{std::string(1, c), code}, {code, code}});
  }
  for (char c = '0'; c <= '9'; ++c) {
    std::string digit = std::string("Digit") + c, pad = std::string("Numpad") + c;
    cases.insert(
        cases.end(),
        {{std::string(1, c), digit}, {digit, digit}, {std::string("Num") + c, pad}, {pad, pad}});
  }
  for (int n = 1; n <= 24; ++n) cases.push_back({"F" + std::to_string(n), "F" + std::to_string(n)});
  // Punctuation characters map to their named codes, and short aliases such as Esc, Up, NumPlus,
  // VolumeUp and MediaTrackPrev map to one full code.
  const std::pair<const char*, const char*> named[] = {
      {"`", "Backquote"},
      {"Backquote", "Backquote"},
      {"\\", "Backslash"},
      {"Backslash", "Backslash"},
      {"[", "BracketLeft"},
      {"BracketLeft", "BracketLeft"},
      {"]", "BracketRight"},
      {"BracketRight", "BracketRight"},
      {",", "Comma"},
      {"Comma", "Comma"},
      {"-", "Minus"},
      {"Minus", "Minus"},
      {".", "Period"},
      {"Period", "Period"},
      {"'", "Quote"},
      {"Quote", "Quote"},
      {";", "Semicolon"},
      {"Semicolon", "Semicolon"},
      {"/", "Slash"},
      {"Slash", "Slash"},
      {"=", "Equal"},
      {"Equal", "Equal"},
      {"Backspace", "Backspace"},
      {"CapsLock", "CapsLock"},
      {"Enter", "Enter"},
      {"Space", "Space"},
      {"Tab", "Tab"},
      {"Delete", "Delete"},
      {"End", "End"},
      {"Home", "Home"},
      {"Insert", "Insert"},
      {"PageDown", "PageDown"},
      {"PageUp", "PageUp"},
      {"PrintScreen", "PrintScreen"},
      {"ScrollLock", "ScrollLock"},
      {"Pause", "Pause"},
      {"PauseBreak", "Pause"},
      {"Esc", "Escape"},
      {"Escape", "Escape"},
      {"Up", "ArrowUp"},
      {"Down", "ArrowDown"},
      {"Left", "ArrowLeft"},
      {"Right", "ArrowRight"},
      {"ArrowUp", "ArrowUp"},
      {"ArrowDown", "ArrowDown"},
      {"ArrowLeft", "ArrowLeft"},
      {"ArrowRight", "ArrowRight"},
      {"NumLock", "NumLock"},
      {"NumAdd", "NumpadAdd"},
      {"NumpadAdd", "NumpadAdd"},
      {"NumPlus", "NumpadAdd"},
      {"NumpadPlus", "NumpadAdd"},
      {"NumDecimal", "NumpadDecimal"},
      {"NumpadDecimal", "NumpadDecimal"},
      {"NumDivide", "NumpadDivide"},
      {"NumpadDivide", "NumpadDivide"},
      {"NumEnter", "NumpadEnter"},
      {"NumpadEnter", "NumpadEnter"},
      {"NumEqual", "NumpadEqual"},
      {"NumpadEqual", "NumpadEqual"},
      {"NumMultiply", "NumpadMultiply"},
      {"NumpadMultiply", "NumpadMultiply"},
      {"NumSubtract", "NumpadSubtract"},
      {"NumpadSubtract", "NumpadSubtract"},
      {"AudioVolumeDown", "AudioVolumeDown"},
      {"VolumeDown", "AudioVolumeDown"},
      {"AudioVolumeUp", "AudioVolumeUp"},
      {"VolumeUp", "AudioVolumeUp"},
      {"AudioVolumeMute", "AudioVolumeMute"},
      {"VolumeMute", "AudioVolumeMute"},
      {"MediaPlay", "MediaPlay"},
      {"MediaPause", "MediaPause"},
      {"MediaPlayPause", "MediaPlayPause"},
      {"MediaStop", "MediaStop"},
      {"MediaTrackNext", "MediaTrackNext"},
      {"MediaTrackPrev", "MediaTrackPrevious"},
      {"MediaTrackPrevious", "MediaTrackPrevious"},
  };
  for (auto [name, code] : named) cases.push_back({name, code});

  for (const auto& [name, code] : cases) {
    // Each name must parse alone, padded with spaces, and after a ctrl modifier, giving the same
    // key each time.
    for (const std::string& text : {name, "  " + name + " ", "ctrl+" + name}) {
      auto parsed = parse_shortcut(text);
      ASSERT_TRUE(parsed) << text << ": " << parsed.error();
      EXPECT_EQ(parsed->key, code) << text;
    }
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The name in lower case must parse too, so "keyg" gives KeyG and "esc" gives Escape. value_or
    // turns a refusal into an empty key, so the test fails on the comparison instead of reading an
    // error value.
    EXPECT_EQ(parse_shortcut(lower).value_or(Shortcut{}).key, code) << lower;
  }
}

TEST(ShortcutParser, ModifierAliasesOrderAndCaseMakeNoDifference) {
  // Every CmdOrCtrl-style alias sets only kSuper and never kControl. A repeated modifier, as in
  // Ctrl+Control, sets its bit once, and K and KeyK give the same key.
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"Alt+K", kAlt},
      {"option+K", kAlt},
      {"Ctrl+K", kControl},
      {"CONTROL+K", kControl},
      {"Shift+K", kShift},
      {"Super+K", kSuper},
      {"Cmd+K", kSuper},
      {"Command+K", kSuper},
      {"CmdOrCtrl+K", kSuper},
      {"CmdOrControl+K", kSuper},
      {"CommandOrCtrl+K", kSuper},
      {"commandorcontrol+K", kSuper},
      {"Shift+Alt+Ctrl+Super+K", kAlt | kControl | kShift | kSuper},
      {"super + ctrl + alt + shift + KeyK", kAlt | kControl | kShift | kSuper},
      {"Ctrl+Control+K", kControl},
  };
  for (auto [text, modifiers] : cases) {
    auto parsed = parse_shortcut(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, (Shortcut{modifiers, "KeyK"})) << text;
  }
}

TEST(ShortcutParser, RefusesWhatIsNoShortcut) {
  // A text is refused for any of these: no key, an empty part, more than one key, a modifier after
  // the key, or an unknown name. Meta+G is refused too, because Meta is not a modifier name to the
  // parser; normalize_hotkey rewrites it to Super before parsing.
  const char* cases[] = {
      "",          " ",
      "+",         "++",
      "Ctrl++G",   "Ctrl+G+",
      "+G",        "Ctrl+Shift",
      "Shift",     "Ctrl+G+Shift",
      "G+H",       "Hyper+G",
      "Meta+G",    "Ctrl+Shift+IntlBackslash",
      "F0",        "F25",
      "F05",       "MediaFoo",
      "KeyAA",     "Digit10",
      "Ctrl+\xff", "Ctrl+G\x01",
      "Ctrl+\t",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_shortcut(text)) << text;
  // Texts of 100 KiB are refused without producing a shortcut.
  EXPECT_FALSE(parse_shortcut(std::string(std::size_t{100} * 1024, '+')));
  EXPECT_FALSE(parse_shortcut(std::string(std::size_t{100} * 1024, 'G')));
}

TEST(ShortcutParser, TrimsUnicodeWhiteSpaceOnly) {
  // ASCII white space and Unicode spaces are trimmed at both ends, but the inner space in "a b"
  // stays.
  EXPECT_EQ(trim_white_space("\t\n\v\f\r  a b \u00a0\u2003\u3000"), "a b");
  EXPECT_EQ(trim_white_space("\u200bG"), "\u200bG") << "a zero-width space is no white space";
  // A truncated UTF-8 sequence is left as it is rather than trimmed or dropped.
  EXPECT_EQ(trim_white_space("\xe2\x80"), "\xe2\x80") << "a cut sequence stays";
  EXPECT_EQ(trim_white_space("   "), "");
  // Each part is trimmed with the same rule, so spaces around a modifier do not stop it from
  // matching.
  EXPECT_EQ(parse_shortcut("\u00a0Ctrl\u2002+\u3000g ").value_or(Shortcut{}),
            (Shortcut{kControl, "KeyG"}));
}

}  // namespace
}  // namespace tovalin::shell
