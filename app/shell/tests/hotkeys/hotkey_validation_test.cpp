/*
 * Tests the shortcut text helpers. normalize_hotkey tidies a text without judging it.
 * validate_hotkey_inner answers the normalised text or a user message, and same_shortcut compares
 * two texts by what they parse to. The two message builders reproduce the expected errors, which
 * quote the raw input exactly as given, untrimmed.
 */
#include <gtest/gtest.h>

#include "main/hotkeys.h"

namespace tovalin {
namespace {

std::string needs_modifier(const std::string& raw) {
  return "\"" + raw +
         "\" needs a modifier key (e.g. Ctrl+Shift+G). Only F-keys and media keys work alone";
}
std::string unusable(const std::string& raw) {
  return "\"" + raw + "\" isn't a key combination Tovalin can use";
}

// Each part is trimmed of white space, including no-break and ideographic spaces, and its case is
// kept. A part equal to meta in any case becomes Super; "Metal" is only similar, so it stays.
// Empty parts are kept, so "Ctrl++G" passes through and " + " becomes "+".
TEST(HotkeyNormalising, TrimsPartsKeepsCaseRewritesMetaAndKeepsEmptyParts) {
  const std::pair<const char*, const char*> cases[] = {
      {" ctrl + shift + g ", "ctrl+shift+g"},
      {"META+k", "Super+k"},
      {"mEtA + Shift + K", "Super+Shift+K"},
      {"Metal+K", "Metal+K"},
      {"Cmd+Shift+5", "Cmd+Shift+5"},
      {"Ctrl++G", "Ctrl++G"},
      {" + ", "+"},
      {"", ""},
      {"\u00a0Alt\u3000+\tF4\n", "Alt+F4"},
  };
  for (auto [raw, normalized] : cases) EXPECT_EQ(normalize_hotkey(raw), normalized) << raw;
  // Splitting keeps the empty part between two pluses.
  EXPECT_EQ(normalize_hotkey_parts("a++b"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(HotkeyValidation, AnswersTheNormalisedTextOrThePartsMessage) {
  struct Case {
    std::string raw;
    Result<std::string> expected;
  };
  // Text that is only white space gives "Shortcut is empty". Some lone keys pass: F1–F24,
  // PrintScreen, Pause and media keys. Other lone keys such as G, Space, F25 or PauseBreak get the
  // modifier message. Texts such as F05, MediaFoo, empty parts, a modifier after the key, or
  // control bytes get the unusable message.
  const Case cases[] = {
      {" ctrl + shift + g ", "ctrl+shift+g"},
      {"META+k", "Super+k"},
      {"Cmd+Shift+5", "Cmd+Shift+5"},
      {"CommandOrControl+Alt+ArrowUp", "CommandOrControl+Alt+ArrowUp"},
      {"Ctrl+Shift+KeyG", "Ctrl+Shift+KeyG"},
      {"", fail("Shortcut is empty")},
      {"   ", fail("Shortcut is empty")},
      {"\t\u00a0\u3000", fail("Shortcut is empty")},
      {"+", fail(unusable("+"))},
      {"Ctrl++G", fail(unusable("Ctrl++G"))},
      {" + + ", fail(unusable(" + + "))},
      {"F5", "F5"},
      {"f24", "f24"},
      {" F1 ", "F1"},
      {"PrintScreen", "PrintScreen"},
      {"Pause", "Pause"},
      {"MediaPlayPause", "MediaPlayPause"},
      {"AudioVolumeUp", "AudioVolumeUp"},
      {"F25", fail(needs_modifier("F25"))},
      {"F0", fail(needs_modifier("F0"))},
      {"F", fail(needs_modifier("F"))},
      {"G", fail(needs_modifier("G"))},
      {"Space", fail(needs_modifier("Space"))},
      {"Escape", fail(needs_modifier("Escape"))},
      {"PauseBreak", fail(needs_modifier("PauseBreak"))},
      {" esc ", fail(needs_modifier(" esc "))},
      {"F05", fail(unusable("F05"))},
      {"F0000000000000000000000000000001", fail(unusable("F0000000000000000000000000000001"))},
      {"F99999999999999999999999", fail(needs_modifier("F99999999999999999999999"))},
      {"MediaFoo", fail(unusable("MediaFoo"))},
      {"audio", fail(unusable("audio"))},
      {"Ctrl+G+Shift", fail(unusable("Ctrl+G+Shift"))},
      {"Ctrl+Shift+IntlBackslash", fail(unusable("Ctrl+Shift+IntlBackslash"))},
      {"Ctrl+Shift", fail(unusable("Ctrl+Shift"))},
      {"Hyper+G", fail(unusable("Hyper+G"))},
      {"Ctrl+\x01", fail(unusable("Ctrl+\x01"))},
      {"Ctrl+\xff\xfe", fail(unusable("Ctrl+\xff\xfe"))},
      {"\xc3", fail(needs_modifier("\xc3"))},
      {std::string("Ctrl+\0G", 7), fail(unusable(std::string("Ctrl+\0G", 7)))},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_hotkey_inner(c.raw), c.expected) << c.raw;
}

TEST(HotkeyValidation, HugeTextsGetAMessageNotAShortcut) {
  // Each of these inputs is 100 KiB. Only pluses gives the unusable message, and only letters
  // gives the modifier message, so the size alone changes neither outcome.
  const std::string pluses(std::size_t{100} * 1024, '+');
  EXPECT_EQ(validate_hotkey_inner(pluses), Result<std::string>(fail(unusable(pluses))));
  const std::string letters(std::size_t{100} * 1024, 'g');
  EXPECT_EQ(validate_hotkey_inner(letters), Result<std::string>(fail(needs_modifier(letters))));
  const std::string long_chain = std::string(std::size_t{50} * 1024, 'x') + "+Ctrl+G";
  EXPECT_FALSE(validate_hotkey_inner(long_chain));
  // Trimming removes 100 KiB of spaces inside a part and leaves the plain Ctrl+G.
  const std::string spaces = "Ctrl+" + std::string(std::size_t{100} * 1024, ' ') + "G";
  EXPECT_EQ(validate_hotkey_inner(spaces), Result<std::string>("Ctrl+G"));
}

TEST(HotkeySameness, ComparesTheParsedShortcutsNotTheTexts) {
  // Modifier order, case, aliases and the Key/Digit/Numpad spellings of one key all compare equal.
  // So do short key names such as Esc, Pause, Num0 and NumAdd and their long forms.
  const std::pair<const char*, const char*> same[] = {
      {"Ctrl+Shift+G", "shift+control+g"},
      {"Ctrl+Shift+G", "CTRL+SHIFT+KeyG"},
      {"Cmd+5", "Super+Digit5"},
      {"CmdOrCtrl+Alt+Up", "Option+Command+ArrowUp"},
      {"Ctrl+Num0", "Ctrl+Numpad0"},
      {"Alt+Esc", "Alt+Escape"},
      {"Ctrl+`", "Ctrl+Backquote"},
      {"Ctrl+Pause", "Ctrl+PauseBreak"},
      {"Shift+MediaTrackPrev", "Shift+MediaTrackPrevious"},
      {"Ctrl+NumAdd", "Ctrl+NumpadPlus"},
      {"F5", "f5"},
  };
  for (auto [a, b] : same) EXPECT_TRUE(same_shortcut(a, b)) << a << " / " << b;
  // The main keyboard's 1 and Enter differ from their numpad forms. A text that does not parse is
  // never the same as any shortcut.
  const std::pair<const char*, const char*> different[] = {
      {"Ctrl+Shift+G", "Ctrl+Shift+S"}, {"Ctrl+Shift+G", "Ctrl+G"},
      {"Ctrl+Shift+G", "Alt+Shift+G"},  {"Ctrl+1", "Ctrl+Num1"},
      {"Ctrl+Enter", "Ctrl+NumEnter"},  {"Ctrl+G", "not a shortcut"},
  };
  for (auto [a, b] : different) EXPECT_FALSE(same_shortcut(a, b)) << a << " / " << b;
}

}  // namespace
}  // namespace tovalin
