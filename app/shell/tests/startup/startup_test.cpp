/*
 * Tests the start-up steps. The context is built on a thread of its own with a large stack, and an
 * exception there ends the process with 101 and one log line. Showing the main window sends three
 * requests even when they fail, and only the window labelled exactly "main" has its close turned
 * into a hide. Of the run events, only Reopen acts, and setup logs the screen-capture access
 * answer without starting a recording. FakeApp stands in for the application and TestServices for
 * the services.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "main/startup.h"
#include "support/fake_app.h"
#include "support/test_env.h"
#include "support/test_services.h"

namespace tovalin {
namespace {

using testing::FakeApp;
using testing::FakeWindow;

TEST(StartUp, ContextIsBuiltOnAThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  bool other_thread = false;
  const auto caller = pthread_self();
  // The builder lambda measures the stack of the thread it runs on and checks that this thread is
  // not the caller's.
  shell::Context context = build_context_on_thread([&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    other_thread = !pthread_equal(caller, pthread_self());
    return generate_context();
  });
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, 8u * 1024 * 1024);
  // Five windows and an /index.html asset show that the real generated context was built and
  // returned.
  EXPECT_EQ(context.config.windows.size(), 5u);
  EXPECT_TRUE(context.assets->fetch("/index.html"));
}

TEST(StartUpDeathTest, APanicWhileBuildingTheContextExitsWith101) {
  // A death test runs this in a child process. The exact stderr text checks the prefix and that
  // the exception's message is passed through unchanged.
  EXPECT_EXIT(build_context_on_thread([]() -> shell::Context {
                throw std::runtime_error("window pattern `[` does not parse");
              }),
              ::testing::ExitedWithCode(101),
              "^\\[startup\\] the generated application context panicked during creation: window "
              "pattern `\\[` does not parse\n$");
}

TEST(MainWindow, ShowingSendsUnminimizeShowFocusEvenWhenEachFails) {
  FakeApp app;
  auto main = app.add_window("main");
  main->fail_requests = true;
  show_main_window(app);
  // Every one of the three requests is still sent, in this order, after the earlier ones fail.
  EXPECT_EQ(main->calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));

  FakeApp empty;
  show_main_window(empty);  // no main window: nothing happens
}

TEST(MainWindow, OnlyMainVetoesItsCloseAndHides) {
  FakeApp app;
  auto main = app.add_window("main");
  main->visible = true;
  shell::WindowEvent close{shell::WindowEvent::Kind::CloseRequested};
  on_main_window_event(*main, close);
  EXPECT_TRUE(close.close_prevented);
  EXPECT_EQ(main->visible, false);

  // "Main" with a capital letter is included to check that the label must match exactly.
  for (const char* label : {"progress", "overlay", "Main"}) {
    auto other = app.add_window(label);
    shell::WindowEvent request{shell::WindowEvent::Kind::CloseRequested};
    on_main_window_event(*other, request);
    EXPECT_FALSE(request.close_prevented) << label;
    EXPECT_TRUE(other->calls.empty()) << label;
  }
  shell::WindowEvent focus{shell::WindowEvent::Kind::Focused};
  main->calls.clear();
  on_main_window_event(*main, focus);
  EXPECT_TRUE(main->calls.empty());
}

TEST(RunEvents, AReopenShowsMainAndNothingElseActs) {
  FakeApp app;
  auto main = app.add_window("main");
  for (auto kind : {shell::RunEvent::Kind::Ready, shell::RunEvent::Kind::ExitRequested,
                    shell::RunEvent::Kind::Exit}) {
    on_run_event(app, {kind, false, 0});
  }
  EXPECT_TRUE(main->calls.empty());
  on_run_event(app, {shell::RunEvent::Kind::Reopen, true, 0});
  EXPECT_EQ(main->calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  // No run event, Exit and ExitRequested included, sets an exit code here.
  EXPECT_FALSE(app.exit_code);
}

TEST(Setup, LogsTheAccessAnswerAndLeavesTheApplicationIdle) {
  struct Case {
    bool granted;
    const char* line;
  };
  const Case cases[] = {
      {true, "[startup] CGRequestScreenCaptureAccess() -> true\n"},
      {false, "[startup] CGRequestScreenCaptureAccess() -> false\n"},
  };
  testing::TempDir settings_dir;
  // Points settings at a temporary folder for this test, so setup does not touch a real settings
  // folder.
  testing::ScopedEnv env{"TOVALIN_SETTINGS_DIR", settings_dir.path().string()};
  for (const auto& c : cases) {
    testing::TestServices fakes;
    fakes.screen->request_answer = c.granted;
    FakeApp app;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(setup_app(app, fakes.services));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    // Access is asked for once per setup, whatever the answer, and neither the capture flag nor
    // the recording start is set afterwards.
    EXPECT_EQ(fakes.screen->requests, 1);
    EXPECT_FALSE(fakes.state.capture_active());
    EXPECT_FALSE(fakes.state.recording_start_ms());
  }
}

}  // namespace
}  // namespace tovalin
