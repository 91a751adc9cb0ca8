/*
 * Describes Settings to the shared JSON reader and writes it back out. parse_settings and
 * settings_from_value both read through the RecordFields table below. settings_to_json builds the
 * same nine keys by hand, and settings_file_text pretty-prints that object for the file.
 */
#include <tuple>

#include "json/from_value.h"
#include "json/record.h"
#include "settings/settings.h"

template <>
struct tovalin::json::RecordFields<tovalin::Settings> {
  using S = tovalin::Settings;
  static constexpr std::string_view name = "Settings";
  // The order and names here match settings_to_json, so a new member needs an entry in both
  // places.
  static constexpr auto fields = std::tuple{
      field("server_url", &S::server_url),
      field("api_key", &S::api_key),
      field("audio_device", &S::audio_device),
      field("fps", &S::fps),
      field("hotkey", &S::hotkey, Absence::defaulted),
      field("screenshot_hotkey", &S::screenshot_hotkey, Absence::defaulted),
      field("output_format", &S::output_format, Absence::defaulted),
      field("quality", &S::quality, Absence::defaulted),
      field("show_cursor", &S::show_cursor, Absence::defaulted),
  };
};

namespace tovalin {

std::string default_hotkey() { return "Ctrl+Shift+G"; }
std::string default_screenshot_hotkey() { return "Ctrl+Shift+S"; }
std::string default_output_format() { return "both"; }
std::string default_server_url() { return TOVALIN_DEFAULT_SERVICE_URL; }

json::Parsed<Settings> parse_settings(std::string_view text) { return json::read<Settings>(text); }

Result<Settings> settings_from_value(const nlohmann::json& value) {
  return json::read_from_value<Settings>(value);
}

nlohmann::ordered_json settings_to_json(const Settings& settings) {
  // An ordered_json keeps the keys in this written order rather than sorting them.
  return {
      {"server_url", settings.server_url},
      {"api_key", settings.api_key},
      {"audio_device", settings.audio_device},
      {"fps", settings.fps},
      {"hotkey", settings.hotkey},
      {"screenshot_hotkey", settings.screenshot_hotkey},
      {"output_format", settings.output_format},
      {"quality", settings.quality},
      {"show_cursor", settings.show_cursor},
  };
}

std::string settings_file_text(const Settings& settings) {
  // Texts that are not UTF-8 (only possible for values made in code) are written with U+FFFD.
  return settings_to_json(settings).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tovalin
