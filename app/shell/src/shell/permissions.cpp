/*
 * Reads permission sets from JSON, checks their window patterns and expands their permission
 * identifiers into a map from each full command name to the grants that allow it. A call is
 * allowed only when it comes from the page store and some grant for that command has a window
 * pattern matching the caller's label. One bad set makes the whole resolve fail, so either every
 * set is applied or none is.
 */
#include "shell/permissions.h"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tovalin::shell {
namespace {

// Fails when the key is missing, when its value is not an array, or when any item is not text. An
// empty array is accepted.
Result<std::vector<std::string>> string_list(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_array()) {
    return fail(fmt::format("permission set: `{}` must be a list of texts", key));
  }
  std::vector<std::string> values;
  for (const auto& item : *found) {
    if (!item.is_string()) return fail(fmt::format("permission set: `{}` must hold texts", key));
    values.push_back(item.get<std::string>());
  }
  return values;
}

// Wildcard match that backtracks to the last '*': '?' takes any one character and '*' takes any
// run, including none. For "main-*" against "main-2", the first five characters match; the star
// records resume = 5; then the pattern runs out, so p moves past the star and t moves to 6; the
// loop ends and p equals the pattern size.
bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

Result<Capability> parse_capability(std::string_view json_text) {
  auto document = nlohmann::json::parse(json_text, nullptr, false);
  // Parsing without exceptions turns malformed text into a discarded value, which is checked here
  // instead of caught.
  if (document.is_discarded() || !document.is_object()) {
    return fail("permission set: not a JSON object");
  }
  auto identifier = document.find("identifier");
  if (identifier == document.end() || !identifier->is_string()) {
    return fail("permission set: `identifier` must be a text");
  }
  auto windows = string_list(document, "windows");
  if (!windows) return fail(windows.error());
  auto permissions = string_list(document, "permissions");
  if (!permissions) return fail(permissions.error());
  // Keys other than identifier, windows and permissions are not read.
  return Capability{identifier->get<std::string>(), std::move(*windows), std::move(*permissions)};
}

Result<LabelPattern> LabelPattern::parse(std::string_view pattern) {
  if (pattern.empty()) return fail("window pattern: empty");
  for (char c : pattern) {
    // glob_match gives these characters no special meaning, so a pattern that uses them as classes
    // or escapes is refused rather than matched literally.
    if (c == '[' || c == ']' || c == '{' || c == '}' || c == '\\') {
      return fail(fmt::format("window pattern `{}`: unsupported character `{}`", pattern, c));
    }
  }
  LabelPattern parsed;
  parsed.text_ = std::string(pattern);
  return parsed;
}

bool LabelPattern::matches(std::string_view label) const { return glob_match(text_, label); }

Result<PermissionSets> PermissionSets::resolve(const std::vector<Capability>& sets) {
  PermissionSets resolved;
  for (const auto& set : sets) {
    // Holds the set's identifier and its window patterns. A copy of it is stored under each
    // command the set covers.
    Grant grant{set.identifier, {}};
    for (const auto& window : set.windows) {
      auto pattern = LabelPattern::parse(window);
      if (!pattern) return fail(pattern.error());
      grant.windows.push_back(std::move(*pattern));
    }
    // A std::set drops duplicates, so a command named by both "fs:default" and
    // "fs:allow-read-file" gets this set's grant only once.
    std::set<std::string> commands;
    for (const auto& permission : set.permissions) {
      auto expanded = expand_permission(permission);
      if (!expanded) {
        return fail(fmt::format("permission set `{}`: {}", set.identifier, expanded.error()));
      }
      commands.insert(expanded->begin(), expanded->end());
    }
    // Commands named by several sets collect one grant from each, and allows checks all of them.
    for (const auto& command : commands) resolved.allowed_[command].push_back(grant);
  }
  return resolved;
}

bool PermissionSets::allows(std::string_view command, std::string_view label,
                            bool from_page_store) const {
  // Calls from pages not served by the page store are refused before any lookup, whatever the sets
  // say.
  if (!from_page_store) return false;
  auto found = allowed_.find(command);
  if (found == allowed_.end()) return false;
  for (const auto& grant : found->second) {
    for (const auto& pattern : grant.windows) {
      // Returns at the first matching pattern. A grant with no window patterns matches no label.
      if (pattern.matches(label)) return true;
    }
  }
  return false;
}

// Runs allows on each command in the map with from_page_store set to true, so the result lists
// what a store-served page with this label may call.
std::vector<std::string> PermissionSets::commands_for(std::string_view label) const {
  std::vector<std::string> commands;
  for (const auto& [command, grants] : allowed_) {
    if (allows(command, label, true)) commands.push_back(command);
  }
  return commands;
}

}  // namespace tovalin::shell
