#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "shell/global_shortcuts.h"

namespace tovalin::testing {

// A global-shortcut service that keeps its registrations in a list. It refuses what does not
// parse and what is registered already, as the real one does, and the combinations that the test
// says another program holds. A test presses a combination with `press`; a shortcut bound to a
// window takes its key only while that window answers that it is visible.
class FakeShortcuts final : public shell::GlobalShortcuts {
 public:
  Status register_shortcut(std::string_view text, Handler handler) override {
    auto shortcut = shell::parse_shortcut(text);
    if (!shortcut) return fail(shortcut.error());
    if (find(*shortcut) != registered.end()) return fail("already registered");
    if (std::find(held_elsewhere.begin(), held_elsewhere.end(), *shortcut) !=
        held_elsewhere.end()) {
      return fail("held by another program");
    }
    registered.push_back({std::string(text), *shortcut, std::move(handler)});
    return {};
  }
  Status register_while_shown(std::string_view text, std::shared_ptr<shell::Window> window,
                              Handler handler) override {
    auto shortcut = shell::parse_shortcut(text);
    if (!shortcut) return fail(shortcut.error());
    if (find(*shortcut) != registered.end()) return fail("already registered");
    registered.push_back({std::string(text), *shortcut, std::move(handler), std::move(window)});
    return {};
  }
  Status unregister_all() override {
    ++unregister_calls;
    registered.clear();
    if (fail_unregister) return fail("cannot let go");
    return {};
  }

  // The texts registered, in order.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    out.reserve(registered.size());
    for (const auto& entry : registered) out.push_back(entry.text);
    return out;
  }
  // Sends a press or a release of the combination that `text` names; false when none is held.
  bool press(std::string_view text, shell::ShortcutState state = shell::ShortcutState::Pressed) {
    auto shortcut = shell::parse_shortcut(text);
    if (!shortcut) return false;
    auto found = find(*shortcut);
    if (found == registered.end()) return false;
    if (found->shown_with && !found->shown_with->is_visible().value_or(false)) return false;
    found->handler(state);
    return true;
  }
  void hold_elsewhere(std::string_view text) {
    held_elsewhere.push_back(shell::parse_shortcut(text).value());
  }

  struct Entry {
    std::string text;
    shell::Shortcut shortcut;
    Handler handler;
    std::shared_ptr<shell::Window> shown_with = nullptr;
  };
  std::vector<Entry> registered;
  std::vector<shell::Shortcut> held_elsewhere;
  int unregister_calls = 0;
  bool fail_unregister = false;

 private:
  std::vector<Entry>::iterator find(const shell::Shortcut& shortcut) {
    return std::find_if(registered.begin(), registered.end(),
                        [&](const Entry& entry) { return entry.shortcut == shortcut; });
  }
};

}  // namespace tovalin::testing
