#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tovalin::shell {

// A permission set as written in a file of `capabilities/`.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;      // window-label patterns ("*" and "?" wildcards)
  std::vector<std::string> permissions;  // permission identifiers of the shell's catalog
};

Result<Capability> parse_capability(std::string_view json_text);

// A window-label pattern: "*" matches any run of characters, "?" one character.
class LabelPattern {
 public:
  static Result<LabelPattern> parse(std::string_view pattern);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The shell's own permission definitions: every identifier ("core:default", "dialog:default",
// "core:window:allow-hide", ...) expands to full command names ("plugin:window|hide").
Result<std::vector<std::string>> expand_permission(std::string_view identifier);

// Whether `command` is one of the commands that the group `group` defines ("fs", "read_file").
bool group_defines(std::string_view group, std::string_view command);

// The resolved permission sets: for every granted command, one entry per set that grants it.
class PermissionSets {
 public:
  struct Grant {
    std::string set;
    std::vector<LabelPattern> windows;
  };

  static Result<PermissionSets> resolve(const std::vector<Capability>& sets);

  // Whether a page in the window `label` may call the shell command `command`. Pages that do not
  // come from the embedded page store are admitted to nothing.
  bool allows(std::string_view command, std::string_view label, bool from_page_store) const;

  // Every command that a page of the store in window `label` may call, sorted.
  std::vector<std::string> commands_for(std::string_view label) const;

 private:
  std::map<std::string, std::vector<Grant>, std::less<>> allowed_;
};

}  // namespace tovalin::shell
