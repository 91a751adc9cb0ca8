/*
 * Drives the settings commands through call_command, using a FakeApp, test services whose
 * credential store is the in-memory one, and a temporary settings directory. The tests cover
 * loading defaults, saving the record in object and array form, and refusals that repeat the
 * record reader's message. They also cover an oversized value and a failing store, each checking
 * what reached the file and the store.
 */
#include <gtest/gtest.h>

#include "main/commands.h"
#include "settings/settings.h"
#include "support/command_call.h"
#include "support/fake_app.h"
#include "support/test_env.h"
#include "support/test_services.h"

namespace tovalin {
namespace {

using nlohmann::json;

class SettingsCommands : public ::testing::Test {
 protected:
  shell::Reply call(const char* name, json args) {
    return testing::call_command(app, fakes.services, name, std::move(args));
  }
  std::filesystem::path file() const { return dir.path() / "settings.json"; }

  testing::TempDir dir;
  testing::ScopedEnv env{"TOVALIN_SETTINGS_DIR", dir.path().string()};
  testing::TestServices fakes;
  // The same store object the services use, so tests can peek at it and set its failure flags.
  std::shared_ptr<testing::MemoryCredentialStore> store = fakes.credentials;
  testing::FakeApp app;
};

TEST_F(SettingsCommands, LoadAnswersTheRecordAndSaveTakesBothForms) {
  EXPECT_EQ(call("load_settings", json::object()), settings_to_json(Settings{}));

  Settings wanted;
  wanted.server_url = "https://example.test";
  wanted.api_key = "key";
  wanted.quality = 80;
  auto as_object = json(settings_to_json(wanted));
  json as_array = json::array();
  // The array form is built from the record's values in the order the object iterates them.
  for (const auto& member : settings_to_json(wanted)) as_array.push_back(json(member));

  for (const json& form : {as_object, as_array}) {
    SCOPED_TRACE(form.dump());
    // Removing the file makes each form write it from nothing.
    std::filesystem::remove(file());
    EXPECT_EQ(call("save_settings", {{"settings", form}}), json(nullptr));
    EXPECT_EQ(call("load_settings", json::object()), settings_to_json(wanted));
    EXPECT_EQ(store->peek(kApiKeyEntry), "key");
  }
}

TEST_F(SettingsCommands, BadArgumentsAnswerTheReadersMessageAndWriteNothing) {
  auto record = json(settings_to_json(Settings{}));
  auto with_fps = [&](json fps) {
    auto changed = record;
    changed["fps"] = std::move(fps);
    return changed;
  };
  auto without_fps = record;
  without_fps.erase("fps");
  struct Case {
    json args;
    std::string answer;
  };
  // Each refusal repeats the reader's message behind this prefix. Argument names are
  // case-sensitive, so `Settings` counts as missing, and a string holding JSON text is not parsed
  // as a record.
  const std::string prefix = "invalid args `settings` for command `save_settings`: ";
  std::vector<Case> cases = {
      {json::object(), prefix + "command save_settings missing required key settings"},
      {{{"Settings", record}}, prefix + "command save_settings missing required key settings"},
      {{{"settings", with_fps(30.5)}},
       prefix + "invalid type: floating point `30.5`, expected u32"},
      {{{"settings", without_fps}}, prefix + "missing field `fps`"},
      {{{"settings", "{}"}}, prefix + "invalid type: string \"{}\", expected struct Settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call("save_settings", c.args), fail(c.answer));
    // A refused call must not create the settings file.
    EXPECT_FALSE(std::filesystem::exists(file()));
  }
}

TEST_F(SettingsCommands, SaveTheLoadCouldNotReadBackAnswersAnErrorAndKeepsTheFile) {
  Settings earlier;
  earlier.server_url = "https://example.test";
  earlier.hotkey = "Ctrl+Alt+R";
  earlier.fps = 24;
  ASSERT_EQ(call("save_settings", {{"settings", json(settings_to_json(earlier))}}), json(nullptr));
  const std::string before = testing::file_text(file());

  Settings huge = earlier;
  // A value of 1<<20 = 1,048,576 characters makes this save fail. The answer starts with `the
  // settings were not saved`, the file keeps its earlier bytes, and loading still gives earlier.
  huge.audio_device.assign(1 << 20, 'a');
  auto answer = call("save_settings", {{"settings", json(settings_to_json(huge))}});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("the settings were not saved")) << answer.error();
  EXPECT_TRUE(testing::file_text(file()) == before);
  EXPECT_EQ(call("load_settings", json::object()), settings_to_json(earlier));
}

TEST_F(SettingsCommands, SaveAnswersTheStoresFailure) {
  // Makes write and remove fail, so the answer is the store's own message and no settings file
  // gets written.
  store->fail_changes = true;
  EXPECT_EQ(call("save_settings", {{"settings", json(settings_to_json(Settings{}))}}),
            fail("store refused the change"));
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace tovalin
