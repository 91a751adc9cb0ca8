#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "json/reader.h"
#include "platform/credential_store.h"

namespace tovalin {

std::string default_hotkey();             // "Ctrl+Shift+G"
std::string default_screenshot_hotkey();  // "Ctrl+Shift+S"
std::string default_output_format();      // "both"
// The upload service's default base address, a setting of the build.
std::string default_server_url();

// The user's settings. A default-constructed record is the built-in one. No value is checked
// here: the consumers decide what a value means.
struct Settings {
  std::string server_url = default_server_url();
  std::string api_key;  // "" means signed out; kept in the credential store, not in the file
  std::string audio_device;
  std::uint32_t fps = 30;
  std::string hotkey = default_hotkey();
  std::string screenshot_hotkey = default_screenshot_hotkey();
  std::string output_format = default_output_format();
  std::uint32_t quality = 50;
  bool show_cursor = true;

  bool operator==(const Settings&) const = default;
};

// The credential-store entry that holds the API key.
inline constexpr platform::CredentialEntry kApiKeyEntry{"tovalin", "api_key"};

// The record in its object or array form, by the strict reader's rules.
json::Parsed<Settings> parse_settings(std::string_view text);
// The same from a command argument; the message has no position.
Result<Settings> settings_from_value(const nlohmann::json& value);

// The nine members in field order; dump() gives the compact form.
nlohmann::ordered_json settings_to_json(const Settings& settings);
// The file's pretty form: two-space indent, no line break after the closing brace.
std::string settings_file_text(const Settings& settings);

// "settings.json" in $TOVALIN_SETTINGS_DIR, else in the per-user configuration directory, else in
// the working directory. Creates the directory (errors ignored); worked out anew at every call.
std::filesystem::path settings_path();

// The settings as the file holds them, or the built-in record when the file is missing,
// unreadable or not a valid record; the API key stored in `credentials`, if any, replaces api_key.
// Never fails and says nothing.
Settings load_settings_inner(platform::CredentialStore& credentials);

// Moves the API key into `credentials` (an empty key removes the entry), then replaces the
// file with the record, api_key written as "". A record whose file would be too large for the load
// to read back is refused before anything changes. A credential-store failure leaves the file
// untouched; a failed write leaves the previous file whole.
Status save_settings(platform::CredentialStore& credentials, Settings settings);

}  // namespace tovalin
