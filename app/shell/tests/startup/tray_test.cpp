/*
 * Tests the tray. Each menu id and each kind of icon event is checked for what it does to the main
 * and overlay windows, the events emitted and the exit code. Nothing acts while a capture is
 * active, except quit. setup_app is checked to build one icon from the embedded image through the
 * tray's decoder, with its tooltip, menu and handlers. A refused icon fails setup before any
 * shortcut is registered, and an image that cannot be decoded ends start-up with 101.
 */
#include <gtest/gtest.h>

#include "main/startup.h"
#include "shell/embedded_file.h"
#include "support/fake_app.h"
#include "support/test_env.h"
#include "support/test_services.h"

namespace tovalin {
namespace {

using shell::TrayIconEvent;
using testing::FakeApp;

// Adds the "main" and "overlay" windows that the handlers look up by label. events() lists only
// the names of the emitted events, in the order they were sent.
class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    main = app.add_window("main");
    overlay = app.add_window("overlay");
  }
  std::vector<std::string> events() const {
    std::vector<std::string> names;
    names.reserve(app.emitted.size());
    for (const auto& [name, payload] : app.emitted) names.push_back(name);
    return names;
  }

  testing::TestServices fakes;
  FakeApp app;
  std::shared_ptr<testing::FakeWindow> main, overlay;
};

TEST_F(Tray, MenuItemsActByTheirExactId) {
  on_tray_menu_event(app, fakes.services, "capture");
  EXPECT_EQ(overlay->visible, true);
  ASSERT_EQ(app.emitted.size(), 1u);
  // capture shows the overlay and sends one capture-mode event whose payload selects the record
  // mode.
  EXPECT_EQ(app.emitted[0],
            (std::pair<std::string, nlohmann::json>{"capture-mode", {{"mode", "record"}}}));

  on_tray_menu_event(app, fakes.services, "settings");
  EXPECT_EQ(main->calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));

  main->calls.clear();
  main->visible = false;
  // check-updates brings main forward like settings does, and also emits check-for-updates with a
  // null payload.
  on_tray_menu_event(app, fakes.services, "check-updates");
  EXPECT_EQ(main->calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  EXPECT_EQ(app.emitted.back(),
            (std::pair<std::string, nlohmann::json>{"check-for-updates", nullptr}));

  main->calls.clear();
  overlay->calls.clear();
  // Ids that differ by case, a trailing space, an underscore or nothing at all, and a separator's
  // id, must all do nothing, so the two events already emitted stay the only ones.
  for (const char* other : {"Quit", "capture ", "", "check_updates", "separator"}) {
    on_tray_menu_event(app, fakes.services, other);
  }
  EXPECT_TRUE(main->calls.empty());
  EXPECT_TRUE(overlay->calls.empty());
  EXPECT_EQ(app.emitted.size(), 2u);
  EXPECT_FALSE(app.exit_code);
}

TEST_F(Tray, QuitExitsWithZeroEvenWhileARecordingRuns) {
  fakes.state.set_capture_active(true);
  fakes.state.set_recording_start_ms(1765000000000);
  // Quit sets exit code 0 at once and leaves the capture flag on.
  on_tray_menu_event(app, fakes.services, "quit");
  EXPECT_EQ(app.exit_code, 0);
  EXPECT_TRUE(fakes.state.capture_active()) << "nothing is finished first";
}

TEST_F(Tray, CaptureAndTheIconDoNothingWhileARecordingRuns) {
  fakes.state.set_capture_active(true);
  // While a capture is active, neither the menu's capture nor a left-button release on the icon
  // shows the overlay or emits an event.
  on_tray_menu_event(app, fakes.services, "capture");
  on_tray_icon_click(
      app, fakes.services,
      {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Up});
  EXPECT_TRUE(overlay->calls.empty());
  EXPECT_TRUE(app.emitted.empty());
}

TEST_F(Tray, OnlyALeftButtonReleaseOnTheIconOpensTheOverlay) {
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  using S = TrayIconEvent::ButtonState;
  // Every other mix of kind, button and state, including a left-button double click, is ignored.
  const TrayIconEvent ignored[] = {
      {K::Click, B::Left, S::Down},       {K::Click, B::Right, S::Up},
      {K::Click, B::Middle, S::Up},       {K::DoubleClick, B::Left, S::Up},
      {K::DoubleClick, B::Left, S::Down}, {K::Enter, B::Left, S::Up},
      {K::Move, B::Left, S::Up},          {K::Leave, B::Left, S::Up},
  };
  for (const auto& event : ignored) on_tray_icon_click(app, fakes.services, event);
  EXPECT_TRUE(overlay->calls.empty());
  on_tray_icon_click(app, fakes.services, {K::Click, B::Left, S::Up});
  EXPECT_EQ(overlay->visible, true);
  EXPECT_EQ(events(), std::vector<std::string>{"capture-mode"});
}

// Points the settings folder at a temporary one for each setup test.
class SetupTray : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ScopedEnv env{"TOVALIN_SETTINGS_DIR", dir.path().string()};
  testing::TestServices fakes;
  FakeApp app;
};

TEST_F(SetupTray, BuildsTheIconWithTheBuiltInImageTooltipMenuAndHandlers) {
  auto main = app.add_window("main");
  auto overlay = app.add_window("overlay");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(app, fakes.services));
  ::testing::internal::GetCapturedStderr();

  const auto* png = shell::find_embedded(shell::embedded_resources_table(), "/icons/tray.png");
  ASSERT_TRUE(png);
  // setup_app hands the exact bytes of the embedded /icons/tray.png to the tray's decoder.
  EXPECT_EQ(app.fake_tray.decoded, std::vector<std::uint8_t>(png->bytes.begin(), png->bytes.end()));
  ASSERT_EQ(app.fake_tray.icons.size(), 1u);
  const auto& icon = app.fake_tray.icons[0];
  // A width of 2 shows that the icon carries the decoder's result and not an image made elsewhere.
  EXPECT_EQ(icon.image.width, 2u) << "the decoder's image is the one handed on";
  EXPECT_EQ(icon.tooltip, "Quessel Clone");
  std::vector<std::pair<std::string, std::string>> menu;
  menu.reserve(icon.menu.size());
  for (const auto& entry : icon.menu) menu.emplace_back(entry.id, entry.text);
  // The fourth entry has an empty id and empty text, and the other four ids are the ones the menu
  // handler acts on.
  EXPECT_EQ(menu, (std::vector<std::pair<std::string, std::string>>{
                      {"capture", "Capture"},
                      {"settings", "Settings"},
                      {"check-updates", "Check for Updates"},
                      {"", ""},
                      {"quit", "Quit"}}));

  icon.on_menu_event(app, "settings");
  // The icon's menu handler reaches the same code as on_tray_menu_event, so settings sends main
  // its three requests.
  EXPECT_EQ(main->calls.size(), 3u);
  icon.on_icon_event(
      {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Up});
  EXPECT_EQ(overlay->visible, true);
}

TEST_F(SetupTray, AnIconTheTrayRefusesFailsTheSetupBeforeTheShortcuts) {
  app.fake_tray.add_error = "no tray here";
  ::testing::internal::CaptureStderr();
  // The tray's refusal becomes setup's status, and no shortcut has been registered by then.
  EXPECT_EQ(setup_app(app, fakes.services), Status(fail("no tray here")));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fakes.shortcuts->registered.empty());
}

using SetupTrayDeathTest = SetupTray;

TEST_F(SetupTrayDeathTest, AnImageThatCannotBeDecodedStopsStartUp) {
  app.fake_tray.decode_error = "Fatal error reading PNG image file: Not a PNG file";
  // The fake screen answers false by default, so the access line is logged before the decode
  // failure, and the decoder's message follows the "Failed to load tray icon:" prefix.
  EXPECT_EXIT(setup_app(app, fakes.services), ::testing::ExitedWithCode(101),
              "^\\[startup\\] CGRequestScreenCaptureAccess\\(\\) -> false\nFailed to load tray "
              "icon: Fatal error reading PNG image file: Not a PNG file\n$");
}

}  // namespace
}  // namespace tovalin
