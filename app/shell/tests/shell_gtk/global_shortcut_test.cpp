// The X11 global-shortcut service for real: grabs on the root window of a virtual X server, keys
// pressed through xdotool, and a second X client that holds a combination first.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "shell/global_shortcuts.h"
#include "shell/services.h"
#include "shell_gtk/main_loop.h"
#include "support/fake_app.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace tovalin::shell {
namespace {

using testing::pump_for;
using testing::pump_until;

// Another X client, on a connection of its own, that grabs a combination on the root window.
class OtherClient {
 public:
  // Opens a connection of its own to the display named by the environment, so the X server sees it
  // as a client apart from the service.
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  // XSync makes the server handle the grab, and report any error for it, before this returns.
  void grab(KeySym keysym, unsigned modifiers) {
    XGrabKey(display_, XKeysymToKeycode(display_, keysym), modifiers, DefaultRootWindow(display_),
             False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
  }
  // Whether the server lets this client grab the combination now (nobody else holds it).
  bool can_grab(KeySym keysym, unsigned modifiers) {
    failed_ = false;
    // An Xlib error handler is a plain function with no user data, so a failed grab is noted in
    // the static flag.
    auto previous = XSetErrorHandler(+[](Display*, XErrorEvent*) -> int {
      failed_ = true;
      return 0;
    });
    grab(keysym, modifiers);
    XUngrabKey(display_, XKeysymToKeycode(display_, keysym), modifiers,
               DefaultRootWindow(display_));
    // Syncing before the old handler is restored makes sure an error from this grab reaches the
    // handler set here. The ungrab means a successful probe leaves nothing held.
    XSync(display_, False);
    XSetErrorHandler(previous);
    return !failed_;
  }

 private:
  // Static because the error handler cannot capture this object.
  static inline bool failed_ = false;
  Display* display_;
};

// Starts GTK and the real service on the fake application before each test. TearDown drops every
// registration, so a later test's grabs are not refused because of this one.
class GlobalShortcutsX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    ASSERT_TRUE(made.service->init(app, nullptr));
  }
  void TearDown() override {
    if (shortcuts) (void)shortcuts->unregister_all();
  }
  // Registers `text` and records "text down" or "text up" in `seen` for each press and release the
  // service reports.
  Status record(const std::string& text) {
    return shortcuts->register_shortcut(text, [this, text](ShortcutState state) {
      seen.push_back(text + (state == ShortcutState::Pressed ? " down" : " up"));
    });
  }

  testing::FakeApp app;
  ServiceWith<GlobalShortcuts> made = make_global_shortcut_service();
  std::shared_ptr<GlobalShortcuts> shortcuts = made.interface;
  std::vector<std::string> seen;
};

// A service whose init was never called refuses a registration with this exact message.
TEST(GlobalShortcutService, ItsShortcutsAreRefusedUntilItStarts) {
  auto made = make_global_shortcut_service();
  EXPECT_EQ(made.interface->register_shortcut("Ctrl+Shift+G", [](ShortcutState) {}),
            Status(fail("the global-shortcut service is not running")));
}

TEST_F(GlobalShortcutsX11, APressAndAReleaseAreReportedWhateverLockKeysAreOn) {
  ASSERT_TRUE(record("Ctrl+Shift+G"));
  ASSERT_TRUE(record("Escape"));
  ASSERT_TRUE(record("Alt+F4"));
  ASSERT_TRUE(record("Super+Num5"));

  // The last case presses the combination with too few or too many modifiers and an unregistered
  // key, and none of these may fire.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"key ctrl+shift+g", {"Ctrl+Shift+G down", "Ctrl+Shift+G up"}},
      {"key Escape", {"Escape down", "Escape up"}},
      {"key alt+F4", {"Alt+F4 down", "Alt+F4 up"}},
      {"key super+KP_5", {"Super+Num5 down", "Super+Num5 up"}},
      {"key ctrl+g shift+g ctrl+alt+shift+g Return", {}},
  };
  // A lock key is turned on by pressing it and off again after its cases. Each pass expects the
  // same events, so Num Lock and Caps Lock must not stop a match.
  for (const char* locks : {"", "Num_Lock", "Caps_Lock", "Num_Lock Caps_Lock"}) {
    SCOPED_TRACE(std::string("locks on: ") + locks);
    if (*locks) testing::xdotool(std::string("key ") + locks);
    for (const auto& [actions, expected] : cases) {
      seen.clear();
      testing::xdotool(actions);
      // Waits for the expected number of events, or 3 s, then 100 ms more so that any extra event
      // would show up in `seen`.
      pump_until([&] { return seen.size() >= expected.size(); }, std::chrono::seconds(3));
      pump_for(std::chrono::milliseconds(100));
      EXPECT_EQ(seen, expected) << actions;
    }
    if (*locks) testing::xdotool(std::string("key ") + locks);  // off again
  }
}

TEST_F(GlobalShortcutsX11, AKeyHeldDownIsOnePress) {
  ASSERT_TRUE(record("Ctrl+Shift+G"));
  // A key that repeats sends its press again and again before the one release.
  testing::xdotool(
      "keydown ctrl keydown shift keydown g keydown g keydown g keyup g keyup shift keyup ctrl");
  pump_until([&] { return seen.size() >= 2; }, std::chrono::seconds(3));
  pump_for(std::chrono::milliseconds(100));
  EXPECT_EQ(seen, (std::vector<std::string>{"Ctrl+Shift+G down", "Ctrl+Shift+G up"}));
}

TEST_F(GlobalShortcutsX11, RefusesWhatAnotherClientHoldsWhatIsRegisteredAndNoShortcut) {
  OtherClient other;
  other.grab(XK_k, ControlMask | Mod1Mask);
  // The other client already holds Ctrl+Alt+K (ControlMask | Mod1Mask), so the service must refuse
  // it.
  EXPECT_EQ(record("Ctrl+Alt+K"), Status(fail("another program holds this key combination")));
  EXPECT_TRUE(record("Ctrl+Alt+J"));
  // This spelling is refused as a repeat of Ctrl+Alt+J, so the service reads both spellings as the
  // same combination.
  EXPECT_EQ(record("control+option+KeyJ"), Status(fail("the same shortcut is registered already")));
  // A doubled separator fails, and so does 100 KiB of nothing but '+'.
  EXPECT_FALSE(record("Ctrl++J"));
  EXPECT_FALSE(record(std::string(std::size_t{100} * 1024, '+')));

  // The refused combination stays the other client's, and nothing of it was left grabbed here.
  seen.clear();
  testing::xdotool("key ctrl+alt+k");
  pump_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(seen.empty());
  OtherClient third;
  // A third client's probe fails, so the refused combination is still the other client's grab.
  EXPECT_FALSE(third.can_grab(XK_k, ControlMask | Mod1Mask)) << "still held by the other client";
}

TEST_F(GlobalShortcutsX11, UnregisteringAllLetsEveryGrabGo) {
  ASSERT_TRUE(record("Ctrl+Shift+G"));
  ASSERT_TRUE(record("Escape"));
  OtherClient other;
  // While the service holds Ctrl+Shift+G, another client cannot grab it either plain or with Caps
  // Lock (LockMask) and Num Lock (Mod2Mask) added.
  EXPECT_FALSE(other.can_grab(XK_g, ControlMask | ShiftMask));
  EXPECT_FALSE(other.can_grab(XK_g, ControlMask | ShiftMask | LockMask | Mod2Mask));

  ASSERT_TRUE(shortcuts->unregister_all());
  testing::xdotool("key ctrl+shift+g Escape");
  pump_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(seen.empty());
  // After unregister_all, every one of those variants, and Escape with no modifiers, can be
  // grabbed by another client.
  EXPECT_TRUE(other.can_grab(XK_g, ControlMask | ShiftMask));
  EXPECT_TRUE(other.can_grab(XK_g, ControlMask | ShiftMask | LockMask | Mod2Mask));
  EXPECT_TRUE(other.can_grab(XK_Escape, 0));
  EXPECT_TRUE(record("Ctrl+Shift+G")) << "registered anew after letting go";
}

}  // namespace
}  // namespace tovalin::shell
