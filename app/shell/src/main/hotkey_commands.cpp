/*
 * Checks, normalises and registers the global shortcuts for recording, screenshots and Escape, and
 * provides the "register_hotkey" and "validate_hotkey" commands. A shortcut text is first
 * normalised (split at "+", trimmed, "meta" turned into "Super"), then validated; only the
 * normalised form is registered or saved. register_hotkey validates the new pair and checks the
 * two differ before anything is registered. apply_hotkeys then replaces all registrations, and
 * settings are saved only after that succeeds. When registering fails, the saved pair (or the
 * defaults) is registered again and the failure is returned.
 */
#include "main/hotkeys.h"

#include <algorithm>

#include <fmt/format.h>

#include "main/capture_flow.h"
#include "main/commands.h"
#include "settings/settings.h"
#include "shell/shortcut.h"

namespace tovalin {
namespace {

// Only the bytes a to z are shifted, by 32, to A to Z; every other byte, UTF-8 included, is copied
// unchanged, so "meta" becomes "META" and "Fé" becomes "FÉ" only in its ASCII part, giving "Fé"
// with an upper F.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return out;
}

// F1 to F24 (leading zeros allowed), Pause, PrintScreen and the media and audio keys.
bool may_stand_alone(std::string_view upper) {
  if (upper == "PAUSE" || upper == "PRINTSCREEN") return true;
  // Any name with these prefixes passes, "MEDIA" and "AUDIO" alone included, since only the start
  // is compared.
  if (upper.starts_with("MEDIA") || upper.starts_with("AUDIO")) return true;
  // A lone "F" or anything not starting with F is refused here; "FX1" is refused next because
  // every character after the F must be a digit.
  if (upper.size() < 2 || upper[0] != 'F') return false;
  auto digits = upper.substr(1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // Leading zeros are dropped: "F024" keeps "24". For "F0" every digit is a zero,
  // find_first_not_of gives npos, the min clamps it to the size, and digits ends up empty, so
  // value stays 0 and is refused.
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  // More than two significant digits can never be 1 to 24, and refusing them here keeps the sum
  // below from overflowing on long digit runs.
  if (digits.size() > 2) return false;
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value >= 1 && value <= 24;
}

// A shortcut's action runs on the press; the release does nothing.
shell::GlobalShortcuts::Handler on_press(std::function<void()> action) {
  // The action is moved into the handler, which calls it only for Pressed and ignores every other
  // state.
  return [action = std::move(action)](shell::ShortcutState state) {
    if (state == shell::ShortcutState::Pressed) action();
  };
}

}  // namespace

// Example: "ctrl + meta+g" gives "ctrl", "Super" and "g". Letter case is kept except for the META
// rewrite, and empty parts are kept, so "" gives one empty part and "Ctrl++" gives "Ctrl", "" and
// "".
std::vector<std::string> normalize_hotkey_parts(std::string_view raw) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t plus = raw.find('+', start);
    // For the last part plus is npos, so plus - start is huge and substr clamps it to the rest of
    // the text.
    std::string part(shell::trim_white_space(raw.substr(start, plus - start)));
    parts.push_back(ascii_upper(part) == "META" ? "Super" : std::move(part));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return parts;
}

// Empty parts keep their place, so "a + +b" becomes "a++b" and "   " becomes "".
std::string normalize_hotkey(std::string_view raw) {
  return fmt::format("{}", fmt::join(normalize_hotkey_parts(raw), "+"));
}

Result<std::string> validate_hotkey_inner(std::string_view raw) {
  std::string normalized = normalize_hotkey(raw);
  // Catches both empty input and input made only of white space, since normalising has already
  // trimmed the single part.
  if (shell::trim_white_space(normalized).empty()) return fail("Shortcut is empty");
  // A text with no "+" is a single key and must pass may_stand_alone: "f5" passes as "F5", while
  // "g" is refused.
  if (normalized.find('+') == std::string::npos &&
      !may_stand_alone(ascii_upper(shell::trim_white_space(normalized)))) {
    return fail(fmt::format(
        "\"{}\" needs a modifier key (e.g. Ctrl+Shift+G). Only F-keys and media keys work alone",
        raw));
  }
  // Everything else, such as "+" alone (normalised to "+"), is left to parse_shortcut. Messages
  // quote the raw text, but the success value is the normalised one.
  if (!shell::parse_shortcut(normalized)) {
    return fail(fmt::format("\"{}\" isn't a key combination Tovalin can use", raw));
  }
  return normalized;
}

// When either text fails to parse, the answer is false, so two unusable texts never count as the
// same shortcut.
bool same_shortcut(std::string_view a, std::string_view b) {
  auto first = shell::parse_shortcut(a);
  auto second = shell::parse_shortcut(b);
  return first && second && *first == *second;
}

Status apply_hotkeys(shell::App& app, const Services& services, std::string_view hotkey,
                     std::string_view screenshot_hotkey) {
  auto& shortcuts = services.shortcuts;
  (void)shortcuts.unregister_all();  // a failure is ignored: the registrations below still run
  // Both handlers capture app and services by reference, so both must outlive the registration.
  if (auto done = shortcuts.register_shortcut(
          hotkey, on_press([&app, &services] { on_record_hotkey(app, services); }));
      !done) {
    return fail(fmt::format("Couldn't register \"{}\": {}", hotkey, done.error()));
  }
  if (auto done = shortcuts.register_shortcut(
          screenshot_hotkey, on_press([&app, &services] { on_screenshot_hotkey(app, services); }));
      !done) {
    return fail(fmt::format("Couldn't register \"{}\": {}", screenshot_hotkey, done.error()));
  }
  // A plain Escape belongs to the other programs except while the overlay is shown, the only time
  // its action does anything; without an overlay window it is not needed at all.
  auto overlay = app.get_window("overlay");
  // Without an overlay window, success means only the two shortcuts are registered.
  if (!overlay) return {};
  if (auto done = shortcuts.register_while_shown("Escape", std::move(overlay),
                                                 on_press([&app] { on_escape_hotkey(app); }));
      !done) {
    return fail(done.error());
  }
  return {};
}

void on_record_hotkey(shell::App& app, const Services& services) { toggle_capture(app, services); }

void on_screenshot_hotkey(shell::App& app, const Services& services) {
  open_overlay(app, services.state, "screenshot");
}

void on_escape_hotkey(shell::App& app) {
  auto overlay = app.get_window("overlay");
  // A failed visibility query counts as not shown, and then nothing is hidden.
  if (overlay && overlay->is_visible().value_or(false)) (void)overlay->hide();
}

Status register_hotkey(shell::App& app, const Services& services, std::string_view hotkey,
                       const std::optional<std::string>& screenshot_hotkey) {
  // Loaded before any change, this copy supplies the fallback screenshot shortcut and the pair
  // restored on failure.
  const Settings saved = load_settings_inner(services.credentials);
  auto recording = validate_hotkey_inner(hotkey);
  if (!recording) return fail(recording.error());
  // Without a new screenshot shortcut the saved one stays, or the default where it is unusable.
  Result<std::string> screenshot =
      validate_hotkey_inner(saved.screenshot_hotkey).value_or(default_screenshot_hotkey());
  // A given screenshot shortcut replaces the fallback, including its validation error. Without
  // one, the value_or above always holds a text, so the check below can fail only for a given
  // shortcut.
  if (screenshot_hotkey) screenshot = validate_hotkey_inner(*screenshot_hotkey);
  if (!screenshot) return fail(screenshot.error());
  // Texts that parse to the same combination count as equal even if they are written differently.
  if (same_shortcut(*recording, *screenshot)) {
    return fail("The recording and screenshot shortcuts must be different");
  }
  if (auto applied = apply_hotkeys(app, services, *recording, *screenshot); !applied) {
    // Put a working pair back; its own outcome is not reported.
    (void)apply_hotkeys(
        app, services, validate_hotkey_inner(saved.hotkey).value_or(default_hotkey()),
        validate_hotkey_inner(saved.screenshot_hotkey).value_or(default_screenshot_hotkey()));
    // The caller gets the first registration's failure, not the outcome of the restore.
    return applied;
  }
  // The settings are read again here, so every field except the two shortcuts is saved as it is
  // stored at this moment. If saving fails, the new pair stays registered.
  Settings fresh = load_settings_inner(services.credentials);
  fresh.hotkey = *recording;
  fresh.screenshot_hotkey = *screenshot;
  return save_settings(services.credentials, std::move(fresh));
}

std::vector<CommandSpec> hotkey_commands() {
  return {
      {"register_hotkey", RunsOn::MainThread,
       [](const CommandArgs& args, CommandContext& context) -> shell::Reply {
         // "hotkey" is required and "screenshotHotkey" is optional. The first argument error found
         // is returned.
         auto hotkey = args.text("hotkey");
         if (!hotkey) return fail(hotkey.error());
         auto screenshot = args.optional_text("screenshotHotkey");
         if (!screenshot) return fail(screenshot.error());
         if (auto done = register_hotkey(context.app, context.services, *hotkey, *screenshot);
             !done) {
           return fail(done.error());
         }
         // A null reply means success.
         return nullptr;
       }},
      {"validate_hotkey", RunsOn::MainThread,
       [](const CommandArgs& args, CommandContext&) -> shell::Reply {
         auto hotkey = args.text("hotkey");
         if (!hotkey) return fail(hotkey.error());
         auto valid = validate_hotkey_inner(*hotkey);
         if (!valid) return fail(valid.error());
         // The reply is the normalised text, the same form register_hotkey would save.
         return *valid;
       }},
  };
}

}  // namespace tovalin
