#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tovalin::shell {

// A version as semantic versioning 2.0.0 writes it: "1.4.0", "0.8.0-beta.2", "1.0.0+build.7".
// Versions are ordered by precedence: the pre-release identifiers count, the build metadata does
// not (so 1.0.0+a and 1.0.0+b are equal).
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string text;                          // as written, e.g. "0.7.1"
  std::vector<std::string> prerelease = {};  // "beta.2" as {"beta", "2"}; none for a release
  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

Result<SemanticVersion> parse_semantic_version(std::string_view text);

// One configured window. Sizes are logical points; the shell's defaults hold where the file is
// silent.
struct WindowConfig {
  std::string label;
  std::string url;  // a page of the page store, without the leading "/"
  std::string title;
  std::uint32_t width = 800;
  std::uint32_t height = 600;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool shadow = true;
  bool focus = true;
  bool closable = true;
};

// The application's build configuration, compiled into the program and read once at start.
struct AppConfig {
  std::string product_name;
  SemanticVersion version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // Settings of the platform services, by service name ("fs", "shell", "updater").
  nlohmann::json plugins = nlohmann::json::object();
  // The upload service's default base address.
  std::string default_service_url;
};

// Reads the configuration file's text; fails with a text naming the bad member.
Result<AppConfig> parse_app_config(std::string_view text);

}  // namespace tovalin::shell
