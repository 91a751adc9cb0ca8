/*
 * Tests how shortcut pairs are registered and saved. apply_hotkeys, the validate_hotkey and
 * register_hotkey commands, and setup_app each run against fake services: a shortcut service that
 * can refuse keys, a credential store that can refuse changes, and an app with an overlay window.
 * Settings go to a settings.json in a temporary directory named by TOVALIN_SETTINGS_DIR, and the
 * tests compare that file's bytes to see whether a save happened. Registrations are checked
 * through the fake's list of texts, in registration order.
 */
#include <gtest/gtest.h>

#include "main/commands.h"
#include "main/hotkeys.h"
#include "main/startup.h"
#include "settings/settings.h"
#include "support/command_call.h"
#include "support/fake_app.h"
#include "support/test_env.h"
#include "support/test_services.h"

namespace tovalin {
namespace {

using nlohmann::json;
using shell::ShortcutState;
using testing::FakeShortcuts;

class Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override { overlay = app.add_window("overlay"); }

  // Runs a named command through the same dispatch the shell uses, with the fixture's app and
  // services.
  shell::Reply call(const char* name, json args) {
    return testing::call_command(app, fakes.services, name, std::move(args));
  }
  std::filesystem::path file() const { return dir.path() / "settings.json"; }
  // Writes a settings file holding this pair and a known server_url. Later tests check that a save
  // leaves fields outside the pair alone.
  void save_pair(const std::string& hotkey, const std::string& screenshot) {
    Settings settings;
    settings.server_url = "https://saved.test";
    settings.hotkey = hotkey;
    settings.screenshot_hotkey = screenshot;
    ASSERT_TRUE(save_settings(*store, settings));
  }
  // Collects the "mode" of each "capture-mode" event the app emitted, in order.
  std::vector<std::string> modes_sent() const {
    std::vector<std::string> modes;
    for (const auto& [event, payload] : app.emitted) {
      if (event == "capture-mode") modes.push_back(payload.at("mode"));
    }
    return modes;
  }

  // These members are built in the order they are declared. env needs dir's path, and store and
  // shortcuts copy pointers out of fakes, so moving a member above the one it reads would use it
  // before it exists.
  testing::TempDir dir;
  testing::ScopedEnv env{"TOVALIN_SETTINGS_DIR", dir.path().string()};
  testing::TestServices fakes;
  std::shared_ptr<testing::MemoryCredentialStore> store = fakes.credentials;
  std::shared_ptr<FakeShortcuts> shortcuts = fakes.shortcuts;
  testing::FakeApp app;
  std::shared_ptr<testing::FakeWindow> overlay;
};

TEST_F(Hotkeys, ApplyReplacesEverythingWithThePairAndEscape) {
  // Alt+Q is registered before the call and gone after it, and exactly one unregister happened. So
  // apply clears every existing registration at once, then registers hotkey, screenshot hotkey and
  // Escape in that order.
  ASSERT_TRUE(shortcuts->register_shortcut("Alt+Q", [](ShortcutState) {}));
  ASSERT_TRUE(apply_hotkeys(app, fakes.services, "ctrl+shift+g", "Super+k"));
  EXPECT_EQ(shortcuts->texts(), (std::vector<std::string>{"ctrl+shift+g", "Super+k", "Escape"}));
  EXPECT_EQ(shortcuts->unregister_calls, 1);

  shortcuts->fail_unregister = true;
  // A failed unregister does not stop the new registrations.
  EXPECT_TRUE(apply_hotkeys(app, fakes.services, "Ctrl+Shift+G", "Ctrl+Shift+S"))
      << "a failed unregister is ignored";
}

TEST_F(Hotkeys, ApplyStopsAtTheFirstRefusalWithoutRollingBack) {
  struct Case {
    const char* held;
    const char* error;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"Ctrl+Shift+G", "Couldn't register \"Ctrl+Shift+G\": held by another program", {}},
      {"Ctrl+Shift+S",
       "Couldn't register \"Ctrl+Shift+S\": held by another program",
       {"Ctrl+Shift+G"}},
  };
  // Alt+1 is registered before each call and never comes back. Registration stops at the first
  // refusal and leaves in place whatever got in before it: nothing when the first key is held, the
  // first key when the second is.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    shortcuts->held_elsewhere.clear();
    shortcuts->hold_elsewhere(c.held);
    ASSERT_TRUE(shortcuts->register_shortcut("Alt+1", [](ShortcutState) {}));
    EXPECT_EQ(apply_hotkeys(app, fakes.services, "Ctrl+Shift+G", "Ctrl+Shift+S"),
              Status(fail(c.error)));
    EXPECT_EQ(shortcuts->texts(), c.left);
  }
  // Two texts naming the same key combination are refused by the service on the second
  // registration, and the error quotes the second text as written.
  EXPECT_EQ(apply_hotkeys(app, fakes.services, "Ctrl+Shift+G", "control+shift+g"),
            Status(fail("Couldn't register \"control+shift+g\": already registered")));

  // Escape is taken only while the overlay shows, so another program's Escape is met only then.
  shortcuts->held_elsewhere.clear();
  shortcuts->hold_elsewhere("Escape");
  EXPECT_TRUE(apply_hotkeys(app, fakes.services, "Ctrl+Shift+G", "Ctrl+Shift+S"));
  EXPECT_EQ(shortcuts->texts(),
            (std::vector<std::string>{"Ctrl+Shift+G", "Ctrl+Shift+S", "Escape"}));
}

TEST_F(Hotkeys, ActionsRunOnThePressOnly) {
  ASSERT_TRUE(apply_hotkeys(app, fakes.services, "Ctrl+Shift+G", "Ctrl+Shift+S"));

  // Each press returns whether the fake had a handler to run. A Released event runs no action and
  // makes no window call.
  ASSERT_TRUE(shortcuts->press("Ctrl+Shift+G", ShortcutState::Released));
  EXPECT_EQ(overlay->calls, std::vector<std::string>{}) << "a release does nothing";
  ASSERT_TRUE(shortcuts->press("Ctrl+Shift+G"));
  EXPECT_EQ(overlay->visible, true);
  EXPECT_EQ(modes_sent(), std::vector<std::string>{"record"});

  ASSERT_TRUE(shortcuts->press("Escape", ShortcutState::Released));
  EXPECT_EQ(overlay->visible, true);
  ASSERT_TRUE(shortcuts->press("Escape"));
  EXPECT_EQ(overlay->visible, false);

  ASSERT_TRUE(shortcuts->press("Ctrl+Shift+S"));
  EXPECT_EQ(overlay->visible, true);
  EXPECT_EQ(modes_sent(), (std::vector<std::string>{"record", "screenshot"}));

  // While a recording runs neither shortcut opens the overlay.
  ASSERT_TRUE(shortcuts->press("Escape"));
  fakes.state.set_capture_active(true);
  overlay->calls.clear();
  ASSERT_TRUE(shortcuts->press("Ctrl+Shift+G"));
  ASSERT_TRUE(shortcuts->press("Ctrl+Shift+S"));
  EXPECT_EQ(overlay->visible, false);
  // The count is still 2: while capture is active, neither shortcut sends a new mode.
  EXPECT_EQ(modes_sent().size(), 2u);
}

TEST_F(Hotkeys, EscapeIsTakenOnlyWhileTheOverlayIsShown) {
  ASSERT_TRUE(apply_hotkeys(app, fakes.services, "Ctrl+Shift+G", "Ctrl+Shift+S"));
  // The last registration, Escape, is tied to the overlay through shown_with. The fake uses that
  // link to decide whether Escape is taken.
  ASSERT_EQ(shortcuts->registered.back().shown_with, overlay) << "bound to the overlay";
  // press returns false because the overlay is hidden, and Escape then reaches no handler.
  EXPECT_FALSE(shortcuts->press("Escape")) << "hidden: the key stays with the other programs";
  EXPECT_EQ(overlay->calls, std::vector<std::string>{});

  // A failing visibility query is treated the same as hidden.
  overlay->visible = fail("window gone");
  EXPECT_FALSE(shortcuts->press("Escape")) << "a failed query: not taken either";

  ASSERT_TRUE(shortcuts->press("Ctrl+Shift+S"));
  ASSERT_TRUE(shortcuts->press("Escape"));
  EXPECT_EQ(overlay->visible, false);

  testing::TestServices other_fakes;
  testing::FakeApp no_overlay;
  auto other = other_fakes.shortcuts;
  // An app with no overlay window gets only the pair, and no Escape.
  ASSERT_TRUE(apply_hotkeys(no_overlay, other_fakes.services, "Ctrl+Shift+G", "Ctrl+Shift+S"));
  EXPECT_EQ(other->texts(), (std::vector<std::string>{"Ctrl+Shift+G", "Ctrl+Shift+S"}))
      << "without an overlay Escape has nothing to do";
}

TEST_F(Hotkeys, ValidateCommandAnswersTheTextOrTheMessage) {
  // Each part is trimmed and meta is rewritten as Super, but the case is kept: "shift" stays lower
  // case.
  EXPECT_EQ(call("validate_hotkey", {{"hotkey", " meta + shift + 4 "}}), json("Super+shift+4"));
  EXPECT_EQ(call("validate_hotkey", {{"hotkey", "G"}}),
            shell::Reply(fail("\"G\" needs a modifier key (e.g. Ctrl+Shift+G). Only F-keys and "
                              "media keys work alone")));
  // A missing argument is reported in the dispatcher's own wording, naming both the key and the
  // command.
  EXPECT_EQ(call("validate_hotkey", json::object()),
            shell::Reply(fail("invalid args `hotkey` for command `validate_hotkey`: command "
                              "validate_hotkey missing required key hotkey")));
  // Validation registers nothing and writes no settings file.
  EXPECT_TRUE(shortcuts->registered.empty());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Hotkeys, RegisterCommandRegistersAndSavesTheNormalisedPair) {
  save_pair("Alt+1", "Alt+2");
  ASSERT_TRUE(apply_hotkeys(app, fakes.services, "Alt+1", "Alt+2"));
  // Another field changed on disk since: the save keeps it.
  Settings changed = load_settings_inner(*store);
  // This save changes fps behind the registered pair, so the next save must start from what is on
  // disk.
  changed.fps = 60;
  ASSERT_TRUE(save_settings(*store, changed));

  // register_hotkey answers JSON null on success and registers the normalised texts followed by
  // Escape.
  EXPECT_EQ(
      call("register_hotkey", {{"hotkey", " ctrl + alt + r "}, {"screenshotHotkey", "META+p"}}),
      json(nullptr));
  EXPECT_EQ(shortcuts->texts(), (std::vector<std::string>{"ctrl+alt+r", "Super+p", "Escape"}));
  Settings saved = load_settings_inner(*store);
  EXPECT_EQ(saved.hotkey, "ctrl+alt+r");
  EXPECT_EQ(saved.screenshot_hotkey, "Super+p");
  // fps 60 and the saved server_url survive the save, so only the two shortcut fields were
  // written.
  EXPECT_EQ(saved.fps, 60u);
  EXPECT_EQ(saved.server_url, "https://saved.test");
}

TEST_F(Hotkeys, RegisterWithoutAScreenshotShortcutKeepsTheSavedOneOrTheDefault) {
  struct Case {
    const char* saved_screenshot;
    bool null_argument;  // "screenshotHotkey": null rather than left out
    const char* registered;
  };
  // With the argument missing or null, the saved screenshot shortcut is used, normalised (" alt +
  // 3 " becomes "alt+3"). If the saved one does not validate, as with "not a shortcut" or "G", the
  // default Ctrl+Shift+S is used, and that is what gets saved.
  const Case cases[] = {
      {"Alt+2", false, "Alt+2"},
      {" alt + 3 ", true, "alt+3"},
      {"not a shortcut", false, "Ctrl+Shift+S"},
      {"G", true, "Ctrl+Shift+S"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved_screenshot);
    save_pair("Alt+1", c.saved_screenshot);
    json args = {{"hotkey", "Ctrl+Alt+R"}};
    if (c.null_argument) args["screenshotHotkey"] = nullptr;
    EXPECT_EQ(call("register_hotkey", args), json(nullptr));
    EXPECT_EQ(shortcuts->texts(), (std::vector<std::string>{"Ctrl+Alt+R", c.registered, "Escape"}));
    EXPECT_EQ(load_settings_inner(*store).screenshot_hotkey, c.registered);
  }
}

TEST_F(Hotkeys, RegisterRefusesBadOrEqualShortcutsWithoutChangingAnything) {
  save_pair("Alt+1", "Alt+2");
  ASSERT_TRUE(apply_hotkeys(app, fakes.services, "Alt+1", "Alt+2"));
  const std::string before = testing::file_text(file());
  // Sameness is judged on parsed shortcuts, so " shift + control + g " equals Ctrl+Shift+G, and
  // Cmd+K equals Super+KeyK. With no screenshot argument, the saved Alt+2 is compared, which
  // clashes with a hotkey of Alt+2. Type errors name the argument that failed.
  const std::pair<json, std::string> cases[] = {
      {{{"hotkey", "Ctrl+Shift+G"}, {"screenshotHotkey", " shift + control + g "}},
       "The recording and screenshot shortcuts must be different"},
      {{{"hotkey", "Cmd+K"}, {"screenshotHotkey", "Super+KeyK"}},
       "The recording and screenshot shortcuts must be different"},
      {{{"hotkey", "Alt+2"}}, "The recording and screenshot shortcuts must be different"},
      {{{"hotkey", ""}}, "Shortcut is empty"},
      {{{"hotkey", "Ctrl+G"}, {"screenshotHotkey", "Ctrl++S"}},
       "\"Ctrl++S\" isn't a key combination Tovalin can use"},
      {{{"hotkey", 5}},
       "invalid args `hotkey` for command `register_hotkey`: invalid type: integer `5`, expected a "
       "string"},
      {{{"hotkey", "Ctrl+G"}, {"screenshotHotkey", true}},
       "invalid args `screenshotHotkey` for command `register_hotkey`: invalid type: boolean "
       "`true`, expected a string"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(call("register_hotkey", args), shell::Reply(fail(message)));
    // Every refusal happens before anything changes: the old pair stays registered and the file
    // stays byte for byte the same.
    EXPECT_EQ(shortcuts->texts(), (std::vector<std::string>{"Alt+1", "Alt+2", "Escape"}));
    EXPECT_EQ(testing::file_text(file()), before);
  }
}

TEST_F(Hotkeys, AFailedRegistrationRestoresTheSavedPairAndSavesNothing) {
  struct Case {
    const char* saved_hotkey;
    const char* saved_screenshot;
    std::vector<std::string> restored;
  };
  // After a failure, the saved pair is registered again, normalised. A saved entry that fails
  // validation, either "" or F99, is replaced by its default.
  const Case cases[] = {
      {"Alt+1", "Alt+2", {"Alt+1", "Alt+2", "Escape"}},
      {" alt + 1 ", "Alt+2", {"alt+1", "Alt+2", "Escape"}},
      {"", "Alt+2", {"Ctrl+Shift+G", "Alt+2", "Escape"}},
      {"Alt+1", "F99", {"Alt+1", "Ctrl+Shift+S", "Escape"}},
  };
  // Ctrl+Alt+S is held elsewhere, and the request spells it "ctrl+alt+s". The error quotes the
  // requested text.
  shortcuts->hold_elsewhere("Ctrl+Alt+S");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved_hotkey);
    save_pair(c.saved_hotkey, c.saved_screenshot);
    const std::string before = testing::file_text(file());
    EXPECT_EQ(
        call("register_hotkey", {{"hotkey", "Ctrl+Alt+R"}, {"screenshotHotkey", "ctrl+alt+s"}}),
        shell::Reply(fail("Couldn't register \"ctrl+alt+s\": held by another program")));
    EXPECT_EQ(shortcuts->texts(), c.restored);
    EXPECT_EQ(testing::file_text(file()), before);
  }
}

TEST_F(Hotkeys, ASaveErrorIsTheAnswerAndTheNewPairStaysRegistered) {
  save_pair("Alt+1", "Alt+2");
  // The store refuses the change, so registration succeeds but the save fails.
  store->fail_changes = true;
  auto answer =
      call("register_hotkey", {{"hotkey", "Ctrl+Alt+R"}, {"screenshotHotkey", "Ctrl+Alt+S"}});
  // The store's error is the answer, yet the new pair stays registered while the file still holds
  // Alt+1. Registration and file can disagree after this.
  EXPECT_EQ(answer, shell::Reply(fail("store refused the change")));
  EXPECT_EQ(shortcuts->texts(), (std::vector<std::string>{"Ctrl+Alt+R", "Ctrl+Alt+S", "Escape"}));
  EXPECT_EQ(load_settings_inner(*store).hotkey, "Alt+1");
}

// Setup: the saved pair is validated one by one, registered, and on failure the defaults are.
TEST_F(Hotkeys, SetupFallsBackAndLeavesTheFileAsItWas) {
  // Each case gives a file's text, an optional key held by another program, the exact stderr
  // expected, and the registrations expected.
  struct Case {
    std::string file;
    const char* held;
    std::string log;
    std::vector<std::string> registered;
  };
  auto file_with = [](const std::string& hotkey, const std::string& screenshot) {
    Settings settings;
    settings.hotkey = hotkey;
    settings.screenshot_hotkey = screenshot;
    return settings_file_text(settings);
  };
  std::string not_utf8 = file_with("Alt+1", "Alt+2");
  // Replacing the five bytes "Alt+1" with "Alt+" and the byte 0xff makes the file invalid UTF-8.
  // Like malformed JSON, that file falls back to the defaults and logs nothing past the first
  // line.
  not_utf8.replace(not_utf8.find("Alt+1"), 5, "Alt+\xff");
  // Every run of setup_app under these fakes starts its log with this line.
  const std::string access = "[startup] CGRequestScreenCaptureAccess() -> false\n";
  const Case cases[] = {
      {file_with(" alt + meta + 1 ", "Alt+2"), nullptr, access, {"alt+Super+1", "Alt+2", "Escape"}},
      {file_with("", "\x01+\u00e9"),
       nullptr,
       access + "[setup] saved hotkey rejected (Shortcut is empty), using default\n" +
           "[setup] saved screenshot hotkey rejected (\"\x01+\u00e9\" isn't a key combination "
           "Tovalin can use), using default\n",
       {"Ctrl+Shift+G", "Ctrl+Shift+S", "Escape"}},
      {file_with("Alt+1", "Alt+2"),
       "Alt+2",
       access + "[setup] Couldn't register \"Alt+2\": held by another program; falling back to "
                "default shortcuts\n",
       {"Ctrl+Shift+G", "Ctrl+Shift+S", "Escape"}},
      // Escape is taken only while the overlay shows: another program's Escape stops nothing.
      {file_with("Alt+1", "Alt+2"), "Escape", access, {"Alt+1", "Alt+2", "Escape"}},
      {"{ not json", nullptr, access, {"Ctrl+Shift+G", "Ctrl+Shift+S", "Escape"}},
      {not_utf8, nullptr, access, {"Ctrl+Shift+G", "Ctrl+Shift+S", "Escape"}},
  };
  // Each case starts from fresh fakes and a fresh app with an overlay, so no registration carries
  // over from an earlier row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    testing::TestServices fresh_fakes;
    testing::FakeApp fresh;
    fresh.add_window("overlay");
    auto service = fresh_fakes.shortcuts;
    if (c.held) service->hold_elsewhere(c.held);
    testing::write_text(file(), c.file);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(setup_app(fresh, fresh_fakes.services));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log);
    EXPECT_EQ(service->texts(), c.registered);
    // In every case the file is left unchanged, even when the defaults were used instead of its
    // pair.
    EXPECT_EQ(testing::file_text(file()), c.file);
  }
}

TEST_F(Hotkeys, SetupStartsWhenTheDefaultsAreRefusedToo) {
  // There is no settings file and no overlay here, so the loaded pair is the defaults themselves.
  // The fallback therefore tries the same refused key twice.
  testing::TestServices fresh_fakes;
  testing::FakeApp fresh;
  auto service = fresh_fakes.shortcuts;
  service->hold_elsewhere("Ctrl+Shift+G");
  ::testing::internal::CaptureStderr();
  // Setup still succeeds when even the defaults are refused. It logs both failures and registers
  // nothing.
  EXPECT_TRUE(setup_app(fresh, fresh_fakes.services));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[startup] CGRequestScreenCaptureAccess() -> false\n"
            "[setup] Couldn't register \"Ctrl+Shift+G\": held by another program; falling back "
            "to default shortcuts\n"
            "[setup] default shortcuts failed too: Couldn't register \"Ctrl+Shift+G\": held by "
            "another program\n");
  EXPECT_TRUE(service->texts().empty());
  EXPECT_FALSE(std::filesystem::exists(file())) << "setup writes no settings file";
}

}  // namespace
}  // namespace tovalin
