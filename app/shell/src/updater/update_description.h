#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/app_config.h"
#include "updater/minisign.h"

namespace tovalin::updater {

using shell::parse_semantic_version;
using shell::SemanticVersion;

// The package of one platform in an update description.
struct UpdatePackage {
  std::string url;
  Signature signature;
};

// What the update endpoint describes: the newest version, and a package for each platform.
//
//   {"version": "0.8.0", "notes": "...", "pub_date": "2026-12-01T09:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64 of .minisig>"}}}
//
// "notes" and "pub_date" may be missing; other members are ignored.
struct UpdateDescription {
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // This platform's package; only read when the version is newer than the running one.
  std::optional<UpdatePackage> package;
};

// Reads a description for the platform `platform` ("linux-x86_64"). The package is required, and
// read, only when the described version is newer than `current`.
Result<UpdateDescription> read_update_description(std::string_view body, std::string_view platform,
                                                  const SemanticVersion& current);

// The platform this program is built for, as "{target}-{arch}".
std::string_view build_target();
std::string_view build_arch();
std::string build_platform();

// Fills an endpoint's placeholders: {{current_version}}, {{target}} and {{arch}}.
std::string endpoint_address(std::string_view endpoint, const SemanticVersion& current);

}  // namespace tovalin::updater
