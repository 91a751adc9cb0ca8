/*
 * Tests the Settings record apart from any file. It covers the built-in values, and parse_settings
 * reading JSON text in object form (fields by name, unknown keys ignored) or array form (fields by
 * position). It checks the error messages with their line and column, settings_from_value doing
 * the same on an already parsed value without positions, and the compact and indented text that
 * settings_to_json and settings_file_text write.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/settings.h"

namespace tovalin {
namespace {

// Built-in record with one change applied, so each expected value states only what differs from
// the built-in one.
Settings changed(const std::function<void(Settings&)>& change) {
  Settings settings;
  change(settings);
  return settings;
}

// The four fields every case needs, without braces, so a case can wrap it in an object or append
// to it. It is 82 characters long and matches with_required().
const std::string kRequired =
    R"("server_url":"https://example.test","api_key":"k","audio_device":"0: mic","fps":24)";

// Built-in record with the same four values as kRequired, plus any further change.
Settings with_required(const std::function<void(Settings&)>& change = [](Settings&) {}) {
  return changed([&](Settings& s) {
    s.server_url = "https://example.test";
    s.api_key = "k";
    s.audio_device = "0: mic";
    s.fps = 24;
    change(s);
  });
}

TEST(SettingsRecord, BuiltInRecord) {
  Settings built_in;
  EXPECT_EQ(built_in.server_url, default_server_url());
  EXPECT_FALSE(built_in.server_url.empty());
  EXPECT_EQ(built_in.api_key, "");
  EXPECT_EQ(built_in.audio_device, "");
  EXPECT_EQ(built_in.fps, 30u);
  EXPECT_EQ(built_in.hotkey, "Ctrl+Shift+G");
  EXPECT_EQ(built_in.screenshot_hotkey, "Ctrl+Shift+S");
  EXPECT_EQ(built_in.output_format, "both");
  EXPECT_EQ(built_in.quality, 50u);
  EXPECT_TRUE(built_in.show_cursor);
}

// Object fields may come in any order; unknown keys such as theme are ignored and absent optional
// fields keep their built-in values. An array gives fields by position, and the four required ones
// alone are enough.
TEST(SettingsRecord, ReadsTheObjectAndArrayForms) {
  struct Case {
    std::string text;
    Settings expected;
  };
  std::vector<Case> cases = {
      {"{" + kRequired + "}", with_required()},
      {"{" + kRequired + R"(,"theme":{"dark":[true]})" + "}", with_required()},
      {"{" + kRequired + R"(,"quality":0,"output_format":"webm"})", with_required([](Settings& s) {
         s.quality = 0;
         s.output_format = "webm";
       })},
      {R"({"show_cursor":false,"quality":4294967295,"output_format":"gif",)"
       R"("screenshot_hotkey":"Alt+S","hotkey":"Alt+G","fps":0,"audio_device":"",)"
       R"("api_key":"","server_url":""})",
       changed([](Settings& s) {
         s.server_url = "";
         s.fps = 0;
         s.hotkey = "Alt+G";
         s.screenshot_hotkey = "Alt+S";
         s.output_format = "gif";
         s.quality = 4294967295u;
         s.show_cursor = false;
       })},
      {R"(["https://example.test","k","0: mic",24])", with_required()},
      {R"(["a","b","c",1,"h","s","mp4",7,false])", changed([](Settings& s) {
         s.server_url = "a";
         s.api_key = "b";
         s.audio_device = "c";
         s.fps = 1;
         s.hotkey = "h";
         s.screenshot_hotkey = "s";
         s.output_format = "mp4";
         s.quality = 7;
         s.show_cursor = false;
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = parse_settings(c.text);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, c.expected);
  }
}

// Each message names the problem with its line and column. Field names are case-sensitive, so FPS
// does not count as fps.
TEST(SettingsRecord, RefusesWhatIsNotASettingsRecord) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The column is one-based. The opening brace plus the 82 characters of kRequired end at column
  // 83, so the closing brace is column 84, the space 85 and the stray x 86. A three-element array
  // is too short, and a tenth element counts as trailing characters.
  std::vector<Case> cases = {
      {"{}", "missing field `server_url` at line 1 column 2"},
      {R"({"server_url":"u","api_key":"k","audio_device":""})",
       "missing field `fps` at line 1 column 50"},
      {R"({"server_url":"u","api_key":"k","audio_device":"","FPS":30})",
       "missing field `fps` at line 1 column 59"},
      {"{" + kRequired + R"(,"fps":30})", "duplicate field `fps` at line 1 column 85"},
      {"{" + kRequired + R"(,"hotkey":null})",
       "invalid type: null, expected a string at line 1 column 94"},
      {R"({"fps":30.5})", "invalid type: floating point `30.5`, expected u32 at line 1 column 8"},
      {R"({"fps":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 8"},
      {R"({"fps":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 8"},
      {R"({"show_cursor":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 16"},
      {"{" + kRequired + "} x", "trailing characters at line 1 column 86"},
      {"\xEF\xBB\xBF{" + kRequired + "}", "expected value at line 1 column 1"},
      {R"(["u","k",""])",
       "invalid length 3, expected struct Settings with 9 elements at line 1 column 12"},
      {R"(["a","b","c",1,"h","s","mp4",7,false,"extra"])",
       "trailing characters at line 1 column 38"},
      {R"("settings")",
       "invalid type: string \"settings\", expected struct Settings at line 1 column 1"},
      {"null", "invalid type: null, expected struct Settings at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = parse_settings(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), c.message);
  }
}

// settings_from_value applies the same rules to an nlohmann::json value. Its errors are plain
// strings with no position, and a top-level integer is reported as an integer.
TEST(SettingsRecord, ReadsCommandArgumentsWithoutPositions) {
  auto object = nlohmann::json::parse("{" + kRequired + "}");
  EXPECT_EQ(settings_from_value(object), with_required());
  EXPECT_EQ(
      settings_from_value(nlohmann::json::parse(R"(["https://example.test","k","0: mic",24])")),
      with_required());

  struct Case {
    nlohmann::json value;
    std::string message;
  };
  // Copy of the valid object with one key replaced.
  auto with = [&](const char* key, nlohmann::json value) {
    auto changed_value = object;
    changed_value[key] = std::move(value);
    return changed_value;
  };
  auto without_fps = object;
  without_fps.erase("fps");
  std::vector<Case> cases = {
      {without_fps, "missing field `fps`"},
      {with("fps", 30.5), "invalid type: floating point `30.5`, expected u32"},
      {with("quality", "high"), "invalid type: string \"high\", expected u32"},
      {with("hotkey", nullptr), "invalid type: null, expected a string"},
      {nlohmann::json::array({"u", "k"}),
       "invalid length 2, expected struct Settings with 9 elements"},
      {nlohmann::json(7), "invalid type: integer `7`, expected struct Settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto read = settings_from_value(c.value);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.message);
  }
}

// The compact form keeps field order, escapes the quote, backslash, tab and control byte, and
// passes multibyte UTF-8 through unescaped. The file form is the same record with each field on
// its own line, indented by two spaces.
TEST(SettingsRecord, WritesTheCompactAndPrettyForms) {
  Settings settings = changed([](Settings& s) {
    s.server_url = "https://example.test/a b";
    s.api_key = "key";
    s.audio_device = "0: \"Mic\" \\ caf\xc3\xa9\t\x01";
    s.fps = 60;
    s.quality = 0;
    s.show_cursor = false;
  });
  EXPECT_EQ(settings_to_json(settings).dump(),
            R"({"server_url":"https://example.test/a b","api_key":"key",)"
            R"("audio_device":"0: \"Mic\" \\ caf)"
            "\xc3\xa9"
            R"(\t\u0001","fps":60,"hotkey":"Ctrl+Shift+G","screenshot_hotkey":"Ctrl+Shift+S",)"
            R"("output_format":"both","quality":0,"show_cursor":false})");
  EXPECT_EQ(settings_file_text(settings),
            "{\n"
            "  \"server_url\": \"https://example.test/a b\",\n"
            "  \"api_key\": \"key\",\n"
            "  \"audio_device\": \"0: \\\"Mic\\\" \\\\ caf\xc3\xa9\\t\\u0001\",\n"
            "  \"fps\": 60,\n"
            "  \"hotkey\": \"Ctrl+Shift+G\",\n"
            "  \"screenshot_hotkey\": \"Ctrl+Shift+S\",\n"
            "  \"output_format\": \"both\",\n"
            "  \"quality\": 0,\n"
            "  \"show_cursor\": false\n"
            "}");
  // Parsing the file form gives the same record back.
  EXPECT_EQ(parse_settings(settings_file_text(settings)), settings);
}

}  // namespace
}  // namespace tovalin
