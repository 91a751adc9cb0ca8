#include "shell/app_config.h"

#include <charconv>

#include <fmt/format.h>

namespace tovalin::shell {
namespace {

using nlohmann::json;

Result<std::uint64_t> parse_number_part(std::string_view part, std::string_view whole) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || error != std::errc() || end != part.data() + part.size() ||
      (part.size() > 1 && part.front() == '0')) {
    return fail(fmt::format("invalid version `{}`", whole));
  }
  return value;
}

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
  if (!label || label->empty()) return fail("configuration: every window needs a label");
  window.label = *label;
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

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  std::string_view core = text.substr(0, text.find_first_of("-+"));
  auto first = core.find('.');
  auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos) return fail(fmt::format("invalid version `{}`", text));
  SemanticVersion version;
  auto major = parse_number_part(core.substr(0, first), text);
  auto minor = parse_number_part(core.substr(first + 1, second - first - 1), text);
  auto patch = parse_number_part(core.substr(second + 1), text);
  if (!major) return fail(major.error());
  if (!minor) return fail(minor.error());
  if (!patch) return fail(patch.error());
  return SemanticVersion{*major, *minor, *patch, std::string(text)};
}

Result<AppConfig> parse_app_config(std::string_view text) {
  json document = json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    return fail("configuration: not a JSON object");
  }
  AppConfig config;
  auto name = member<std::string>(document, "productName", "");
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

  const json windows = document.value(json::json_pointer("/app/windows"), json::array());
  if (!windows.is_array()) return fail("configuration: app.windows must be a list");
  for (const auto& entry : windows) {
    auto window = parse_window(entry);
    if (!window) return fail(window.error());
    config.windows.push_back(std::move(*window));
  }
  config.plugins = document.value("plugins", json::object());
  return config;
}

}  // namespace tovalin::shell
