/*
 * Turns the text form of a global shortcut into a Shortcut. parse_shortcut splits the text at each
 * "+", trims every part with trim_white_space and upper-cases it. It looks up every part but the
 * last in modifier_names and the last part in key_names. Both tables are built once on first use
 * and are only read after that. Spellings fold to one value: modifier aliases OR into four bits
 * and key aliases map to one code name, so "cmdorctrl + shift + num5" and "Super+Shift+Numpad5"
 * both give modifiers 12 (kSuper 8 | kShift 4) and key "Numpad5".
 */
#include "shell/shortcut.h"

#include <array>
#include <map>
#include <vector>

#include <fmt/format.h>

namespace tovalin::shell {
namespace {

// The UTF-8 forms of the Unicode White_Space characters beyond ASCII.
constexpr std::array<std::string_view, 17> kWideSpaces = {
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f",
};
constexpr std::array<std::string_view, 2> kMoreWideSpaces = {"\u205f", "\u3000"};

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white space that `text` starts (or ends) with, 0 when none.
size_t space_at(std::string_view text, bool at_end) {
  if (text.empty()) return 0;
  // ASCII white space is one byte. Anything else needs an exact multi-byte match in the tables
  // below, so a stray byte that is not UTF-8 matches nothing and is kept.
  if (ascii_space(at_end ? text.back() : text.front())) return 1;
  auto matches = [&](std::string_view space) {
    return at_end ? text.ends_with(space) : text.starts_with(space);
  };
  for (auto space : kWideSpaces) {
    if (matches(space)) return space.size();
  }
  for (auto space : kMoreWideSpaces) {
    if (matches(space)) return space.size();
  }
  return 0;
}

// Only ASCII letters change and every other byte passes as it is, so lookups ignore case only for
// ASCII names.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Every spelling, already upper-cased, with its bit. All of the Cmd-or-Ctrl forms give kSuper.
const std::map<std::string, std::uint8_t>& modifier_names() {
  static const std::map<std::string, std::uint8_t> names = {
      {"ALT", kAlt},
      {"OPTION", kAlt},
      {"CTRL", kControl},
      {"CONTROL", kControl},
      {"SHIFT", kShift},
      {"SUPER", kSuper},
      {"CMD", kSuper},
      {"COMMAND", kSuper},
      {"CMDORCTRL", kSuper},
      {"CMDORCONTROL", kSuper},
      {"COMMANDORCTRL", kSuper},
      {"COMMANDORCONTROL", kSuper},
  };
  return names;
}

// Every key name in upper case, with the code name of its key.
const std::map<std::string, std::string>& key_names() {
  static const std::map<std::string, std::string> names = [] {
    std::map<std::string, std::string> all;
    auto add = [&](std::string code, std::initializer_list<std::string_view> aliases) {
      // emplace keeps the first entry for a name, so the code name and each alias point to code,
      // and a name added a second time keeps its first code.
      all.emplace(upper(code), code);
      for (auto alias : aliases) all.emplace(upper(alias), code);
    };
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      // The alias is a view of the loop variable itself; this works because add upper-cases it
      // into a new string before the variable changes.
      add(fmt::format("Key{}", letter), {std::string_view(&letter, 1)});
    }
    for (char digit = '0'; digit <= '9'; ++digit) {
      add(fmt::format("Digit{}", digit), {std::string_view(&digit, 1)});
      add(fmt::format("Numpad{}", digit), {fmt::format("Num{}", digit)});
    }
    for (int number = 1; number <= 24; ++number) add(fmt::format("F{}", number), {});
    add("Backquote", {"`"});
    add("Backslash", {"\\"});
    add("BracketLeft", {"["});
    add("BracketRight", {"]"});
    add("Comma", {","});
    add("Minus", {"-"});
    add("Period", {"."});
    add("Quote", {"'"});
    add("Semicolon", {";"});
    add("Slash", {"/"});
    add("Equal", {"="});
    for (const char* code :
         {"Backspace", "CapsLock", "Enter", "Space", "Tab", "Delete", "End", "Home", "Insert",
          "PageDown", "PageUp", "PrintScreen", "ScrollLock", "NumLock", "MediaPlay", "MediaPause",
          "MediaPlayPause", "MediaStop", "MediaTrackNext"}) {
      add(code, {});
    }
    add("Pause", {"PauseBreak"});
    add("Escape", {"Esc"});
    add("ArrowUp", {"Up"});
    add("ArrowDown", {"Down"});
    add("ArrowLeft", {"Left"});
    add("ArrowRight", {"Right"});
    add("NumpadAdd", {"NumAdd", "NumPlus", "NumpadPlus"});
    add("NumpadDecimal", {"NumDecimal"});
    add("NumpadDivide", {"NumDivide"});
    add("NumpadEnter", {"NumEnter"});
    add("NumpadEqual", {"NumEqual"});
    add("NumpadMultiply", {"NumMultiply"});
    add("NumpadSubtract", {"NumSubtract"});
    add("AudioVolumeDown", {"VolumeDown"});
    add("AudioVolumeUp", {"VolumeUp"});
    add("AudioVolumeMute", {"VolumeMute"});
    add("MediaTrackPrevious", {"MediaTrackPrev"});
    return all;
  }();
  return names;
}

}  // namespace

// Strips one white-space character at a time from each end until space_at finds none, so a text of
// nothing but spaces becomes empty.
std::string_view trim_white_space(std::string_view text) {
  while (size_t n = space_at(text, false)) text.remove_prefix(n);
  while (size_t n = space_at(text, true)) text.remove_suffix(n);
  return text;
}

Result<Shortcut> parse_shortcut(std::string_view text) {
  std::vector<std::string_view> tokens;
  for (size_t start = 0;;) {
    size_t plus = text.find('+', start);
    // When no "+" is left, plus is npos and substr clamps the length to the rest of the text, so
    // the last token is taken and the loop ends. An empty text, or a doubled or trailing "+",
    // yields an empty token, so "Ctrl++" fails below and "+" itself can never be a key.
    tokens.push_back(trim_white_space(text.substr(start, plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Shortcut shortcut;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].empty()) return fail("a shortcut has no empty parts");
    std::string name = upper(tokens[i]);
    bool last = i + 1 == tokens.size();
    auto modifier = modifier_names().find(name);
    // Every part but the last must be a modifier. A repeated modifier only sets its bit again, so
    // "Ctrl+Ctrl+A" gives the same shortcut as "Ctrl+A".
    if (!last) {
      if (modifier != modifier_names().end()) {
        shortcut.modifiers |= modifier->second;
        continue;
      }
      // A key name in a modifier place gets its own reason: "G+Ctrl" fails here at "G".
      if (key_names().contains(name)) return fail("only the last part may be a key");
      return fail("unknown modifier name");
    }
    // A modifier in last place means the key is missing, as in "Ctrl+Shift".
    if (modifier != modifier_names().end())
      return fail("a shortcut needs a key after its modifiers");
    auto key = key_names().find(name);
    if (key == key_names().end()) return fail("unknown key name");
    shortcut.key = key->second;
  }
  return shortcut;
}

}  // namespace tovalin::shell
