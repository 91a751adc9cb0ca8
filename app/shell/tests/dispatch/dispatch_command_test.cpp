/*
 * Tests dispatch_command and dispatch_with, which return whether a call's name is in the command
 * table and answer through the call's reply callback rather than their return value. Main-thread
 * bodies answer before dispatch returns, and Task bodies run on other threads and answer as they
 * finish. Each page, identified by its window, may run only TaskRuntime::kTasksPerHolder calls at
 * once; commands marked with within_page_bound false are not held by that bound.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include "main/commands.h"
#include "support/fake_app.h"
#include "support/test_env.h"
#include "support/test_services.h"

namespace tovalin {
namespace {

using nlohmann::json;

// Pairs a promise with its future, taken at construction, so a test can wait on the reply. It is
// held by shared_ptr because the reply callback keeps it alive after make_call returns.
struct Answer {
  std::promise<shell::Reply> promise;
  std::future<shell::Reply> future = promise.get_future();
};

shell::Invoke make_call(std::string name, json args, std::shared_ptr<shell::Window> window,
                        const std::shared_ptr<Answer>& answer) {
  return {std::move(name), std::move(args), std::move(window),
          [answer](shell::Reply reply) { answer->promise.set_value(std::move(reply)); }};
}

// Names match only exactly: changed case, surrounding spaces and the empty name are all unknown,
// and dispatch reports them by returning false.
TEST(Dispatcher, RecognisesOnlyTheTableNamesExactly) {
  testing::TestServices fakes;
  testing::FakeApp app;
  for (const char* name :
       {"Get_App_Version", " get_app_version", "get_app_version ", "", "no_such_command"}) {
    auto answer = std::make_shared<Answer>();
    EXPECT_FALSE(
        dispatch_command(make_call(name, json::object(), nullptr, answer), app, fakes.services))
        << name;
  }
}

TEST(Dispatcher, MainThreadBodiesAnswerBeforeReturning) {
  testing::TestServices fakes;
  testing::FakeApp app;
  app.config_.version = {0, 7, 1, "0.7.1"};
  auto window = app.add_window("main");
  window->scale = 2.0;

  auto call = [&](const char* name) {
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(
        dispatch_command(make_call(name, json::object(), window, answer), app, fakes.services));
    // A zero-length wait that finds the reply ready shows the body answered during dispatch
    // itself.
    EXPECT_EQ(answer->future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    return answer->future.get();
  };
  EXPECT_EQ(call("get_app_version").value(), "0.7.1");
  EXPECT_EQ(call("get_scale_factor").value(), 2.0);
  window->fail_requests = true;
  // With the window failing its requests, the scale read fails and the command answers 1.0 rather
  // than an error.
  EXPECT_EQ(call("get_scale_factor").value(), 1.0) << "an unreadable factor answers 1";

  // recording_started_at follows the shared state: null while no start is set, the stored
  // milliseconds once set, and null again after clearing.
  EXPECT_EQ(call("recording_started_at").value(), nullptr);
  fakes.state.set_recording_start_ms(1765000000123);
  EXPECT_EQ(call("recording_started_at").value(), 1765000000123);
  fakes.state.set_recording_start_ms(std::nullopt);
  EXPECT_EQ(call("recording_started_at").value(), nullptr);
}

}  // namespace
}  // namespace tovalin

namespace tovalin {
namespace {

TEST(Dispatcher, TaskBodiesRunOnTheRuntimeAndAnswerInCompletionOrder) {
  testing::TestServices fakes;
  testing::FakeApp app;
  std::promise<void> fast_done;
  std::shared_future<void> fast_answered = fast_done.get_future().share();
  std::mutex mutex;
  std::vector<std::string> order;
  const auto caller = std::this_thread::get_id();

  const std::vector<CommandSpec> table{
      {"slow", RunsOn::Task,
       [&](const CommandArgs&, CommandContext&) -> shell::Reply {
         // slow cannot finish until fast has answered, so the order comes out fast-first only if
         // the tasks run concurrently and replies go out as they complete.
         fast_answered.wait();  // a slow call answers only after a later fast one
         return json("slow");
       }},
      {"fast", RunsOn::Task,
       [&](const CommandArgs& args, CommandContext&) -> shell::Reply {
         EXPECT_NE(std::this_thread::get_id(), caller);
         auto x = args.number("x");
         if (!x) return fail(x.error());
         return json(*x);
       }},
  };
  auto respond_into = [&](std::promise<void>* done) {
    return [&, done](shell::Reply reply) {
      std::lock_guard lock(mutex);
      // Values are recorded as dumped JSON and errors as their text; 3 is read as a double, so it
      // dumps as 3.0.
      order.push_back(reply ? reply->dump() : reply.error());
      if (done) done->set_value();
    };
  };
  std::promise<void> slow_done;
  ASSERT_TRUE(dispatch_with(table, {"slow", json::object(), nullptr, respond_into(&slow_done)}, app,
                            fakes.services));
  ASSERT_TRUE(dispatch_with(table, {"fast", json{{"x", 3}}, nullptr, respond_into(&fast_done)}, app,
                            fakes.services));
  // Waiting for slow alone is enough, since slow's answer comes after fast's.
  slow_done.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::string>{"3.0", "\"slow\""}));

  std::promise<void> bad_done;
  ASSERT_TRUE(dispatch_with(table, {"fast", json{{"x", "3"}}, nullptr, respond_into(&bad_done)},
                            app, fakes.services));
  bad_done.get_future().wait();
  EXPECT_EQ(order.back(),
            "invalid args `x` for command `fast`: invalid type: string \"3\", expected f64");
}

}  // namespace
}  // namespace tovalin

namespace tovalin {
namespace {

TEST(Dispatcher, AStopAnswersWhileThePageHoldsAllItMayAndMore) {
  testing::TestServices fakes;
  testing::FakeApp app;
  auto main_window = app.add_window("main");
  auto pill = app.add_window("recording");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> stalled = 0;
  const std::vector<CommandSpec> table{
      {"stalled", RunsOn::Task,
       [&](const CommandArgs&, CommandContext&) -> shell::Reply {
         ++stalled;
         released.wait();
         return json(nullptr);
       }},
      {"quick", RunsOn::Task,
       [](const CommandArgs&, CommandContext& context) -> shell::Reply {
         return json(context.window->label());
       }},
      {"stop", RunsOn::Task,
       [](const CommandArgs&, CommandContext&) -> shell::Reply { return json("stopped"); },
       /*within_page_bound=*/false},
  };
  // Eight more stalled calls than one page may run at once fill the main page's bound and leave
  // the rest queued; each is still accepted.
  const int more_than_the_bound = shell::TaskRuntime::kTasksPerHolder + 8;
  std::vector<std::shared_ptr<Answer>> held;
  for (int i = 0; i < more_than_the_bound; ++i) {
    held.push_back(std::make_shared<Answer>());
    ASSERT_TRUE(dispatch_with(table, make_call("stalled", json::object(), main_window, held.back()),
                              app, fakes.services));
  }
  auto wait = [](const std::shared_ptr<Answer>& answer) {
    // A 30-second ceiling turns a hang into a failure instead of a blocked test.
    return answer->future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  };
  auto call = [&](const char* name, std::shared_ptr<shell::Window> window) {
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(dispatch_with(table, make_call(name, json::object(), std::move(window), answer),
                              app, fakes.services));
    return answer;
  };

  // The stop from the same page, and another page's call, answer while every call runs or waits.
  auto stop = call("stop", main_window);
  ASSERT_TRUE(wait(stop));
  EXPECT_EQ(stop->future.get().value(), "stopped");
  auto other = call("quick", pill);
  ASSERT_TRUE(wait(other));
  EXPECT_EQ(other->future.get().value(), "recording");
  // A call of the page beyond its bound waits for the page's own calls, and is not refused.
  auto beyond = call("quick", main_window);
  const int bound = shell::TaskRuntime::kTasksPerHolder;
  (void)testing::eventually([&] { return stalled >= bound; }, 30);
  EXPECT_EQ(beyond->future.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(stalled.load(), bound);

  release.set_value();
  for (const auto& answer : held) EXPECT_TRUE(wait(answer));
  ASSERT_TRUE(wait(beyond));
  EXPECT_EQ(beyond->future.get().value(), "main");
  // After release the queued calls run too, so every stalled call has entered its body.
  EXPECT_EQ(stalled.load(), more_than_the_bound);
}

}  // namespace
}  // namespace tovalin
