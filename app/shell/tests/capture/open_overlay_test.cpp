/*
 * Drives open_overlay against a fake app and checks the calls made on the window registered as
 * "overlay" and the events it emits. A hidden overlay is placed over the union of all monitors,
 * then raised, shown and focused in that order, and a "capture-mode" event carries the mode. A
 * visible overlay only gets the event, and an active capture stops both.
 */
#include <gtest/gtest.h>

#include "main/capture_flow.h"
#include "state/app_state.h"
#include "support/fake_app.h"

namespace tovalin {
namespace {

using testing::monitor_at;

class OpenOverlay : public ::testing::Test {
 protected:
  // Each test starts with the overlay window registered and one 1920 x 1080 monitor, which a test
  // may replace.
  OpenOverlay() : overlay_(app_.add_window("overlay")) {
    app_.monitors = std::vector{monitor_at(0, 0, 1920, 1080)};
  }
  nlohmann::json mode_event(const char* mode) { return {{"mode", mode}}; }
  testing::FakeApp app_;
  std::shared_ptr<testing::FakeWindow> overlay_;
  AppState state_;
};

TEST_F(OpenOverlay, CoversTheDesktopShowsAndAnnouncesTheMode) {
  // The union spans x 0 to 2880 + 1920 = 4800 and y -200 to 1800, so the overlay goes to (0, -200)
  // at 4800 x 2000.
  app_.monitors = std::vector{monitor_at(0, 0, 2880, 1800), monitor_at(2880, -200, 1920, 1080)};
  open_overlay(app_, state_, "screenshot");
  EXPECT_EQ(overlay_->calls, (std::vector<std::string>{"set_position", "set_size",
                                                       "set_always_on_top", "show", "set_focus"}));
  EXPECT_EQ(overlay_->inner, (shell::PhysicalPosition{0, -200}));
  EXPECT_EQ(overlay_->size, (shell::PhysicalSize{4800, 2000}));
  ASSERT_EQ(app_.emitted.size(), 1u);
  EXPECT_EQ(app_.emitted[0], std::pair(std::string("capture-mode"), mode_event("screenshot")));
}

TEST_F(OpenOverlay, AVisibleOverlayOnlyGetsTheNewMode) {
  overlay_->visible = true;
  open_overlay(app_, state_, "record");
  EXPECT_TRUE(overlay_->calls.empty());
  ASSERT_EQ(app_.emitted.size(), 1u);
  EXPECT_EQ(app_.emitted[0].second, mode_event("record"));
}

TEST_F(OpenOverlay, WithoutMonitorsItIsShownWhereItIs) {
  // When monitors cannot be listed, set_position and set_size are skipped and the remaining calls
  // still run.
  app_.monitors = fail("no monitors");
  overlay_->visible = fail("gone");  // an unanswered visibility query counts as hidden
  open_overlay(app_, state_, "record");
  EXPECT_EQ(overlay_->calls, (std::vector<std::string>{"set_always_on_top", "show", "set_focus"}));
  EXPECT_EQ(app_.emitted.size(), 1u);
}

TEST_F(OpenOverlay, FailedWindowOperationsDoNotStopTheEvent) {
  // Every request fails, yet all five are still attempted and the event is still sent.
  overlay_->fail_requests = true;
  open_overlay(app_, state_, "record");
  EXPECT_EQ(overlay_->calls.size(), 5u);
  EXPECT_EQ(app_.emitted.size(), 1u);
}

TEST_F(OpenOverlay, RefusesWhileARecordingIsActive) {
  state_.set_capture_active(true);
  open_overlay(app_, state_, "record");
  EXPECT_TRUE(overlay_->calls.empty());
  EXPECT_TRUE(app_.emitted.empty());

  // An app without any overlay window is refused the same way and gets no event.
  testing::FakeApp no_overlay;
  open_overlay(no_overlay, state_, "record");
  EXPECT_TRUE(no_overlay.emitted.empty());
}

}  // namespace
}  // namespace tovalin
