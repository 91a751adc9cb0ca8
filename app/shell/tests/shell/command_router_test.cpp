/*
 * Drives CommandRouter through a fixture that wires the generated permissions, an EventHub, a
 * FakeApp holding the five configured windows, an echo service and a program-command handler, then
 * routes PageCall values and captures the Reply each one produces. The tests cover the ACL gate
 * (store origin, each window's set, exact command names), window queries answered from the calling
 * FakeWindow, event delivery through the channel-fetch command, and the rule that a channel sender
 * kept past a reload no longer reaches the page. The last two tests run decode_page_message on
 * malformed and deeply nested text and check the exact error and column.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "main/startup.h"
#include "shell/command_router.h"
#include "shell/page_message.h"
#include "support/fake_app.h"

namespace tovalin::shell {
namespace {

using nlohmann::json;

// A service that answers one command of its group.
class EchoService final : public PlatformService {
 public:
  // Answering to "dialog" is what lets plugin:dialog|message reach this service in the tests
  // below.
  std::string_view name() const override { return "dialog"; }
  Status init(App&, const json&) override { return {}; }
  bool handle(std::string_view command, Invoke& call) override {
    if (command != "message") return false;
    // Keeps the call's sender so that a test can send through it after the call has returned, as
    // the reload test does.
    sender = call.send_channel;
    // Echoing the arguments lets a test see exactly what the router passed to the service.
    call.respond(call.args);
    return true;
  }
  // Overwritten on each handled call, so after two calls it holds the sender from the second.
  ChannelSender sender;  // the last call's
};

class RouterTest : public ::testing::Test {
 protected:
  // The handler answers only get_app_version, recording the calling window's label, and returns
  // false for every other command; names that no one answers come back as "not found".
  RouterTest()
      : router_(context_.permissions, hub_, app_, [this](Invoke&& call) {
          if (call.command != "get_app_version") return false;
          program_calls_.push_back(call.window->label());
          call.respond(json("0.7.1"));
          return true;
        }) {
    router_.add_service(echo_);
    // The windows are added under the labels of the generated configuration, so each one matches
    // its permission set.
    app_.config_ = context_.config;
    for (const char* label : {"main", "overlay", "progress", "recording", "region-border"}) {
      app_.add_window(label);
    }
  }

  // Routes one call and returns what the responder captured; fail("no answer") remains only if
  // nothing responded. The responder holds a reference to the local answer, so this helper fits
  // only commands that respond before route returns; fetches that wait are built by hand below.
  Reply call(const std::string& label, const std::string& command, json args = json::object(),
             bool from_store = true, ViewId view = 1) {
    Reply answer = fail("no answer");
    Invoke invoke{command, std::move(args), app_.get_window(label),
                  [&answer](Reply reply) { answer = std::move(reply); }};
    router_.route(PageCall{std::move(invoke), view, from_store});
    return answer;
  }

  // Members are initialised in declaration order, so context_, hub_, app_ and echo_ already exist
  // when router_'s constructor takes references to them; router_ must stay last.
  Context context_ = generate_context();
  EventHub hub_;
  testing::FakeApp app_;
  EchoService echo_;
  std::vector<std::string> program_calls_;
  CommandRouter router_;
};

TEST_F(RouterTest, ProgramCommandsPassFromEveryStorePageOnly) {
  for (const char* label : {"main", "overlay", "progress", "recording", "region-border"}) {
    EXPECT_EQ(call(label, "get_app_version").value(), "0.7.1") << label;
  }
  EXPECT_EQ(program_calls_.size(), 5u);
  // A page not served from the store is refused, even for a command that every window holds.
  EXPECT_EQ(call("main", "get_app_version", json::object(), false).error(),
            "Command get_app_version not allowed by ACL");
  // Lookup is exact: a change of case or a trailing space makes the name unknown, and the error
  // quotes it verbatim, hence the double space.
  EXPECT_EQ(call("main", "Get_App_Version").error(), "Command Get_App_Version not found");
  EXPECT_EQ(call("main", "get_app_version ").error(), "Command get_app_version  not found");
}

TEST_F(RouterTest, ShellCommandsFollowTheCallingWindowsSet) {
  // The overlay's set grants hide; the call both changes the fake's visibility and is logged in
  // its calls.
  EXPECT_EQ(call("overlay", "plugin:window|hide").value(), nullptr);
  EXPECT_EQ(app_.get_window("overlay")->is_visible().value(), false);
  auto* overlay = static_cast<testing::FakeWindow*>(app_.get_window("overlay").get());
  EXPECT_EQ(overlay->calls, std::vector<std::string>{"hide"});

  // The recording window's set lacks hide, and no window is granted close.
  EXPECT_EQ(call("recording", "plugin:window|hide").error(),
            "Command plugin:window|hide not allowed by ACL");
  EXPECT_EQ(call("main", "plugin:window|close").error(),
            "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(call("progress", "plugin:dialog|message").error(),
            "Command plugin:dialog|message not allowed by ACL");
  EXPECT_EQ(call("main", "plugin:dialog|message", json{{"message", "hi"}}).value()["message"],
            "hi");
  // main's set grants plugin:updater|check, but nothing here handles it, so the answer is "not
  // found" rather than an ACL refusal.
  EXPECT_EQ(call("main", "plugin:updater|check").error(), "Command plugin:updater|check not found");
  EXPECT_EQ(call("main", "plugin:clipboard-manager|read_text").error(),
            "Command plugin:clipboard-manager|read_text not allowed by ACL");
  // Every window holds event listen, so this refusal comes from the false origin flag alone.
  EXPECT_EQ(call("main", "plugin:event|listen", json{{"event", "x"}}, false).error(),
            "Command plugin:event|listen not allowed by ACL");
}

// Each answer is read from the calling window's fake, so progress and main report different
// visibility.
TEST_F(RouterTest, WindowQueriesAnswerForTheCallingWindow) {
  auto* progress = static_cast<testing::FakeWindow*>(app_.get_window("progress").get());
  progress->scale = 2.0;
  progress->inner = shell::PhysicalPosition{-1440, 20};
  progress->visible = true;
  EXPECT_EQ(call("progress", "plugin:window|scale_factor").value(), 2.0);
  EXPECT_EQ(call("progress", "plugin:window|inner_position").value(),
            (json{{"x", -1440}, {"y", 20}}));
  EXPECT_EQ(call("progress", "plugin:window|is_visible").value(), true);
  EXPECT_EQ(call("main", "plugin:window|is_visible").value(), false);
  EXPECT_EQ(call("main", "plugin:window|available_monitors").value()[0]["size"]["width"], 1920);
  EXPECT_EQ(call("main", "plugin:app|version").value(), "0.7.1");
  EXPECT_EQ(call("main", "plugin:window|theme").error(), "Command plugin:window|theme not found");
}

// Positions map to x/y, sizes to width/height and monitors to name/position/size/scaleFactor.
// current_monitor comes from the window, while primary_monitor and available_monitors come from
// the app; inner_size and outer_size both read the fake's single size.
TEST_F(RouterTest, EachWindowCommandAnswersItsOwnQueryInItsJsonForm) {
  auto* main = static_cast<testing::FakeWindow*>(app_.get_window("main").get());
  main->visible = true;
  main->minimized = true;
  main->scale = 1.5;
  main->title_text = "Tovalin";
  main->inner = PhysicalPosition{10, 40};
  main->outer = PhysicalPosition{10, 12};
  main->size = PhysicalSize{300, 120};
  main->monitor = Monitor{"DP-1", {2560, -200}, {1920, 1080}, 2.0};
  app_.monitors = std::vector{Monitor{"eDP-1", {0, 0}, {2560, 1600}, 1.0}};
  const json edp = {{"name", "eDP-1"},
                    {"position", {{"x", 0}, {"y", 0}}},
                    {"size", {{"width", 2560}, {"height", 1600}}},
                    {"scaleFactor", 1.0}};
  const std::pair<const char*, json> answers[] = {
      {"is_visible", true},
      {"is_focused", false},
      {"is_minimized", true},
      {"scale_factor", 1.5},
      {"title", "Tovalin"},
      {"inner_position", {{"x", 10}, {"y", 40}}},
      {"outer_position", {{"x", 10}, {"y", 12}}},
      {"inner_size", {{"width", 300}, {"height", 120}}},
      {"outer_size", {{"width", 300}, {"height", 120}}},
      {"current_monitor",
       {{"name", "DP-1"},
        {"position", {{"x", 2560}, {"y", -200}}},
        {"size", {{"width", 1920}, {"height", 1080}}},
        {"scaleFactor", 2.0}}},
      {"primary_monitor", edp},
      {"available_monitors", json::array({edp})},
      {"get_all_windows", {"main", "overlay", "progress", "recording", "region-border"}},
  };
  for (const auto& [command, answer] : answers) {
    EXPECT_EQ(call("main", std::string("plugin:window|") + command).value(), answer) << command;
  }
  // The fake logs only commands that act on the window, so an empty log shows that none of these
  // queries went through one.
  EXPECT_TRUE(main->calls.empty()) << "queries ask, they change nothing";

  // Without monitors, current and primary answer null and available answers an empty array, not an
  // error.
  main->monitor = std::optional<Monitor>();
  app_.monitors = std::vector<Monitor>{};
  EXPECT_EQ(call("main", "plugin:window|current_monitor").value(), nullptr);
  EXPECT_EQ(call("main", "plugin:window|primary_monitor").value(), nullptr);
  EXPECT_EQ(call("main", "plugin:window|available_monitors").value(), json::array());
  // fail_requests makes the fake's requests fail with "window gone", and the router passes that
  // error on for queries and actions alike; hide is still logged, because the call reached the
  // fake.
  main->fail_requests = true;
  EXPECT_EQ(call("main", "plugin:window|inner_size"), fail("window gone"));
  EXPECT_EQ(call("main", "plugin:window|hide"), fail("window gone"));
  EXPECT_EQ(main->calls, std::vector<std::string>{"hide"});
}

// The fetch for view 4 is routed by hand because it waits: its responder stays unanswered until
// the emit, then receives an array whose entries carry the payload and the listen id.
TEST_F(RouterTest, EventsReachListeningPagesThroughTheirFetch) {
  auto id =
      call("recording", "plugin:event|listen", json{{"event", "recording-timer-reset"}}, true, 4);
  ASSERT_TRUE(id);
  Reply fetched = fail("waiting");
  Invoke fetch{std::string(CommandRouter::channel_fetch), json::object(),
               app_.get_window("recording"), [&](Reply reply) { fetched = std::move(reply); }};
  router_.route(PageCall{std::move(fetch), 4, true});
  EXPECT_FALSE(fetched);
  hub_.emit("recording-timer-reset", 1234);
  ASSERT_TRUE(fetched);
  EXPECT_EQ((*fetched)[0]["payload"], 1234);
  EXPECT_EQ((*fetched)[0]["id"], *id);
  // Without an event argument listen is refused, even from a window that holds it.
  EXPECT_EQ(call("recording", "plugin:event|listen").error(),
            "missing or invalid argument `event`");
  // Unlisten needs the event and the id returned by listen; afterwards view 4 has no listeners
  // left.
  EXPECT_EQ(call("recording", "plugin:event|unlisten",
                 json{{"event", "recording-timer-reset"}, {"eventId", *id}}, true, 4)
                .value(),
            nullptr);
  EXPECT_EQ(hub_.listener_count(4), 0u);
}

// forget(1) ends the main page's load while view 1 stays. The sender kept from before belongs to
// the old load, so what it sends, before or after the new call, is dropped; only the new sender's
// "Started" reaches the fetch.
TEST_F(RouterTest, AChannelBelongsToTheLoadThatPassedIt) {
  ASSERT_TRUE(call("main", "plugin:dialog|message"));
  ChannelSender old_load = echo_.sender;
  hub_.forget(1);  // the main page reloads; its view stays
  old_load(1, json{{"event", "Progress"}});

  ASSERT_TRUE(call("main", "plugin:dialog|message"));
  echo_.sender(1, json{{"event", "Started"}});
  old_load(1, json{{"event", "Finished"}});
  auto batch = call("main", std::string(CommandRouter::channel_fetch));
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->size(), 1u) << batch->dump();
  EXPECT_EQ((*batch)[0]["message"]["event"], "Started");
}

// Missing or null args count as an empty object; parse errors carry the parser's message with line
// and column.
TEST(PageMessage, MalformedCallsAreAnsweredWithAnError) {
  struct Case {
    const char* message;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"cmd": "load_settings", "args": {}})", ""},
      {R"({"cmd": "load_settings"})", ""},
      {R"({"cmd": "load_settings", "args": null})", ""},
      {R"([1, 2])", "invalid command call: expected an object with `cmd` and `args`"},
      {R"("load_settings")", "invalid command call: expected an object with `cmd` and `args`"},
      {"", "invalid command call: EOF while parsing a value at line 1 column 1"},
      {"{not json", "invalid command call: key must be a string at line 1 column 2"},
      {R"({"cmd": "x"} {})", "invalid command call: trailing characters at line 1 column 14"},
      {R"({"args": {}})", "invalid command call: `cmd` must be a command name"},
      {R"({"cmd": 5})", "invalid command call: `cmd` must be a command name"},
      {R"({"cmd": "x", "args": [1]})", "invalid command call: `args` must be an object"},
      {R"({"cmd": "x", "args": "a"})", "invalid command call: `args` must be an object"},
  };
  for (const auto& c : cases) {
    auto call = decode_page_message(c.message);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(call) << c.message;
    } else {
      ASSERT_FALSE(call) << c.message;
      EXPECT_EQ(call.error(), c.error);
    }
  }
}

TEST(PageMessage, NestingBeyondTheReadersLimitIsRefusedWhereItStarts) {
  // The call's object and its arguments are two levels; the argument, which no command reads,
  // holds the rest. Level 129 is refused where it opens, however deep the text goes on.
  const std::string head = R"({"cmd":"get_app_version","args":{"unused":)";
  // Builds the head, depth openers, the innermost value, depth closers, and finally closes the two
  // outer objects.
  auto nested = [&](std::size_t depth, std::string_view open, std::string_view inner,
                    std::string_view close) {
    std::string text = head;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text + "}}";
  };
  struct Case {
    std::string message;
    std::size_t refused_at;  // the column of the refusal; 0: accepted
  };
  // Worked column: head.size() characters come before the first "[" and two levels are already
  // open, so level 129 is the 127th "[", at column head.size() + 127.
  const std::size_t arrays_at = head.size() + 127;
  // Each object level takes 5 characters, so 126 levels fill 126 * 5 columns and the 127th level's
  // "{" lies one column further on.
  const std::size_t objects_at = head.size() + std::size_t{126} * 5 + 1;
  const Case cases[] = {
      {nested(126, "[", "", "]"), 0},
      {nested(126, R"({"a":)", "1", "}"), 0},
      {nested(127, "[", "", "]"), arrays_at},
      {nested(200'000, "[", "", "]"), arrays_at},
      {nested(1'000'000, "[", "", "]"), arrays_at},
      {nested(200'000, R"({"a":)", "1", "}"), objects_at},
      {head + std::string(200'000, '['), arrays_at},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 200));
    auto call = decode_page_message(c.message);
    if (c.refused_at == 0) {
      ASSERT_TRUE(call) << call.error();
      EXPECT_EQ(call->command, "get_app_version");
      // Accepted messages are copied, dumped and parsed again, so a value 128 levels deep must
      // survive each of these operations.
      const json copy = call->args;
      EXPECT_EQ(json::parse(copy.dump()), call->args);
    } else {
      ASSERT_FALSE(call);
      EXPECT_EQ(call.error(), "invalid command call: recursion limit exceeded at line 1 column " +
                                  std::to_string(c.refused_at));
    }
  }
}

}  // namespace
}  // namespace tovalin::shell
