/*
 * Turns the configuration file's JSON text into an AppConfig, and parses and orders semantic
 * versions. parse_app_config reads its top-level strings through member, which puts a fallback in
 * place of an absent key and turns a type mismatch into a failure naming the key. It then hands
 * the version text to parse_semantic_version and each entry of app.windows to parse_window.
 * Version ordering relies on parse_semantic_version having already rejected numeric identifiers
 * with leading zeros.
 */
#include "shell/app_config.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include <fmt/format.h>

namespace tovalin::shell {
namespace {

using nlohmann::json;

// True only for a non-empty run of ASCII digits; leading zeros pass here and are rejected by
// is_number.
bool is_digits(std::string_view part) {
  return !part.empty() &&
         std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A dot-separated identifier: ASCII letters, digits and hyphens, never empty.
bool is_identifier(std::string_view part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Numbers carry no leading zero.
bool is_number(std::string_view part) {
  return is_digits(part) && (part.size() == 1 || part.front() != '0');
}

// Keeps empty pieces: "1..2" gives {"1", "", "2"} and "" gives {""}, so callers reject doubled,
// leading or trailing dots through their own emptiness checks.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Numeric identifiers rank below alphanumeric ones and compare by value.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  // Example: "10" against "9" are both numeric and differ in length, so "10" ranks higher; "2"
  // against "alpha" puts the number first.
  bool a_number = is_digits(a), b_number = is_digits(b);
  if (a_number && b_number) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a.compare(b) <=> 0;
  }
  if (a_number != b_number)
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Reads an optional member: an absent key yields `fallback`, and a present one of the wrong JSON
// type fails with the key in the message instead of letting the exception escape.
template <class T>
Result<T> member(const json& object, std::string_view key, T fallback) {
  auto found = object.find(key);
  if (found == object.end()) return fallback;
  try {
    return found->get<T>();
  } catch (const json::exception& error) {
    return fail(fmt::format("configuration member `{}`: {}", key, error.what()));
  }
}

Result<WindowConfig> parse_window(const json& entry) {
  if (!entry.is_object()) return fail("configuration: a window must be an object");
  WindowConfig window;
  auto label = member<std::string>(entry, "label", "");
  // A label of the wrong type fails with this same message, not with the type error.
  if (!label || label->empty()) return fail("configuration: every window needs a label");
  window.label = *label;
  // A default-constructed config supplies the fallback of each flag and size, so the defaults live
  // only in WindowConfig's initialisers.
  const WindowConfig defaults;
  struct {
    const char* key;
    bool WindowConfig::*field;
  } flags[] = {{"center", &WindowConfig::center},
               {"resizable", &WindowConfig::resizable},
               {"visible", &WindowConfig::visible},
               {"decorations", &WindowConfig::decorations},
               {"transparent", &WindowConfig::transparent},
               {"alwaysOnTop", &WindowConfig::always_on_top},
               {"skipTaskbar", &WindowConfig::skip_taskbar},
               {"contentProtected", &WindowConfig::content_protected},
               {"shadow", &WindowConfig::shadow},
               {"focus", &WindowConfig::focus},
               {"closable", &WindowConfig::closable}};
  for (auto [key, field] : flags) {
    auto value = member<bool>(entry, key, defaults.*field);
    if (!value) return fail(value.error());
    window.*field = *value;
  }
  auto url = member<std::string>(entry, "url", "index.html");
  auto title = member<std::string>(entry, "title", "");
  auto width = member<std::uint32_t>(entry, "width", defaults.width);
  auto height = member<std::uint32_t>(entry, "height", defaults.height);
  if (!url) return fail(url.error());
  if (!title) return fail(title.error());
  if (!width) return fail(width.error());
  if (!height) return fail(height.error());
  window.url = *url;
  window.title = *title;
  window.width = *width;
  window.height = *height;
  return window;
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto core = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
      core != 0) {
    return core;
  }
  // A release ranks above its pre-releases.
  if (prerelease.empty() || other.prerelease.empty()) {
    // An empty list compares as true, so the release ranks higher: 1.0.0 against 1.0.0-rc gives
    // true <=> false, which is greater.
    return prerelease.empty() <=> other.prerelease.empty();
  }
  for (std::size_t i = 0; i < prerelease.size() && i < other.prerelease.size(); ++i) {
    if (auto order = compare_identifier(prerelease[i], other.prerelease[i]); order != 0) {
      return order;
    }
  }
  // When one list is a prefix of the other, the longer ranks higher: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  return prerelease.size() <=> other.prerelease.size();
}

// Splits off build metadata at the first '+', then the pre-release at the first '-' of what
// remains, so a hyphen inside build metadata never starts a pre-release; the text kept is the
// whole input, build part included.
Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  auto invalid = [&] { return fail(fmt::format("invalid version `{}`", text)); };
  std::string_view rest = text;
  std::string_view build, prerelease;
  bool has_prerelease = false;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    for (auto part : split_dots(build)) {
      // Build metadata is only validated, never stored, so it plays no part in ordering.
      if (!is_identifier(part)) return invalid();
    }
  }
  if (auto hyphen = rest.find('-'); hyphen != std::string_view::npos) {
    prerelease = rest.substr(hyphen + 1);
    rest = rest.substr(0, hyphen);
    // Tracked apart from the text so that "1.0.0-" is still checked and fails on its empty
    // identifier.
    has_prerelease = true;
  }
  auto core = split_dots(rest);
  if (core.size() != 3) return invalid();
  std::uint64_t numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    auto part = core[i];
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), numbers[i]);
    // is_number rejects "01" and empty parts; from_chars reports values beyond 64 bits as out of
    // range.
    if (!is_number(part) || error != std::errc()) return invalid();
  }
  SemanticVersion version{numbers[0], numbers[1], numbers[2], std::string(text), {}};
  if (has_prerelease) {
    for (auto part : split_dots(prerelease)) {
      // Numeric identifiers may not carry leading zeros ("beta.01" fails), while alphanumeric ones
      // such as "0a" pass.
      if (!is_identifier(part) || (is_digits(part) && !is_number(part))) return invalid();
      version.prerelease.emplace_back(part);
    }
  }
  return version;
}

Result<AppConfig> parse_app_config(std::string_view text) {
  // Parsing without exceptions: malformed text yields a discarded value rather than throwing.
  json document = json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    return fail("configuration: not a JSON object");
  }
  AppConfig config;
  auto name = member<std::string>(document, "productName", "");
  // A missing version falls back to an empty string, which parse_semantic_version then rejects, so
  // in effect the version is required.
  auto version_text = member<std::string>(document, "version", "");
  auto identifier = member<std::string>(document, "identifier", "");
  auto service_url = member<std::string>(document, "defaultServiceUrl", "");
  for (const auto* value : {&name, &version_text, &identifier, &service_url}) {
    if (!*value) return fail(value->error());
  }
  auto version = parse_semantic_version(*version_text);
  if (!version) return fail(version.error());
  config.product_name = *name;
  config.version = *version;
  config.identifier = *identifier;
  config.default_service_url = *service_url;

  // Looked up by JSON pointer, so a file with no app.windows gets no windows.
  const json windows = document.value(json::json_pointer("/app/windows"), json::array());
  if (!windows.is_array()) return fail("configuration: app.windows must be a list");
  for (const auto& entry : windows) {
    auto window = parse_window(entry);
    if (!window) return fail(window.error());
    config.windows.push_back(std::move(*window));
  }
  // Kept as raw JSON for the services to read; an absent key gives an empty object.
  config.plugins = document.value("plugins", json::object());
  return config;
}

}  // namespace tovalin::shell
