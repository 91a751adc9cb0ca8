#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "main/services.h"
#include "shell/app.h"

namespace tovalin {

// The parts of a shortcut text split at every "+", each trimmed of white space, "meta" (in any
// letter case) rewritten to "Super"; empty parts stay.
std::vector<std::string> normalize_hotkey_parts(std::string_view raw);
// The normalised parts joined by "+".
std::string normalize_hotkey(std::string_view raw);

// The normalised text of a usable shortcut, or the message that says why it is not one.
Result<std::string> validate_hotkey_inner(std::string_view raw);

// True when both texts parse to the same modifiers and key.
bool same_shortcut(std::string_view a, std::string_view b);

// Replaces every registered shortcut with the recording shortcut, the screenshot shortcut and
// "Escape", in that order; "Escape" takes its key only while the overlay is shown. A failure
// stops there: nothing is rolled back.
Status apply_hotkeys(shell::App& app, const Services& services, std::string_view hotkey,
                     std::string_view screenshot_hotkey);

// The shortcuts' actions, run when their combination is pressed.
void on_record_hotkey(shell::App& app, const Services& services);
void on_screenshot_hotkey(shell::App& app, const Services& services);
void on_escape_hotkey(shell::App& app);

// The body of "register_hotkey": registers and saves a new pair, or restores the saved one.
Status register_hotkey(shell::App& app, const Services& services, std::string_view hotkey,
                       const std::optional<std::string>& screenshot_hotkey);

}  // namespace tovalin
