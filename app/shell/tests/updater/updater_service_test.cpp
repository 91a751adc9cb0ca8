// The updater's page commands: what "check" answers and what "download_and_install" sends on the
// page's channel.
#include <future>
#include <mutex>

#include "support/fake_app.h"
#include "updater/updater_service.h"
#include "updater_fixture.h"

namespace tovalin::updater {
namespace {

using nlohmann::ordered_json;
using ::testing::HasSubstr;

// Drives the updater as a page service over the same fixture. The endpoints and the key are given
// through the config passed to init.
class UpdaterServiceTest : public UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    // The fake app reports the same 0.7.1 that the served description path is keyed by.
    app_.config_.version = settings_.current;
    service_ = make_updater_service(program());
    nlohmann::json config = {{"endpoints", settings_.endpoints},
                             {"pubkey", trusted_->public_key_base64()}};
    ASSERT_TRUE(service_->init(app_, config));
  }

  // Calls `command` and waits for its answer; channel messages are kept in `messages_`.
  shell::Reply call(std::string_view command, nlohmann::json args = nlohmann::json::object()) {
    // respond fulfils the promise, and get() below blocks until it does. The mutex guards
    // messages_ against channel sends arriving from another thread.
    std::promise<shell::Reply> answer;
    shell::Invoke invoke;
    invoke.command = std::string(command);
    invoke.args = std::move(args);
    invoke.respond = [&](shell::Reply reply) { answer.set_value(std::move(reply)); };
    invoke.send_channel = [this](std::uint64_t channel, const ordered_json& message) {
      std::lock_guard lock(mutex_);
      messages_.push_back({channel, message});
    };
    // handle returns false for a command the service does not know.
    EXPECT_TRUE(service_->handle(command, invoke));
    return answer.get_future().get();
  }

  testing::FakeApp app_;
  std::unique_ptr<shell::PlatformService> service_;
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, ordered_json>> messages_;
};

TEST_F(UpdaterServiceTest, ChecksAndInstallsThroughItsCommands) {
  // With nothing served, the check fails with the server's 404 instead of answering that there is
  // no update.
  auto nothing_served = call("check");
  ASSERT_FALSE(nothing_served);
  EXPECT_THAT(nothing_served.error(), HasSubstr("the update server answered 404"));
  serve_update("0.7.1", new_program_, *trusted_);
  // A description of the same version answers null.
  EXPECT_EQ(call("check"), ordered_json(nullptr));
  serve_update("0.8.0", new_program_, *trusted_);
  auto found = call("check");
  ASSERT_TRUE(found) << found.error();
  // date and body are null because serve_update's description has neither pub_date nor notes.
  EXPECT_EQ(found->dump(),
            R"({"rid":1,"currentVersion":"0.7.1","version":"0.8.0","date":null,"body":null})");

  auto installed =
      call("download_and_install", {{"rid", (*found)["rid"]}, {"onEvent", "__CHANNEL__:7"}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, ordered_json(nullptr));
  EXPECT_EQ(testing::file_text(program()), new_program_);

  // The expected order is Started with the full length, one or more Progress messages, then
  // Finished.
  ASSERT_GE(messages_.size(), 3u);
  EXPECT_EQ(messages_.front().second.dump(), R"({"event":"Started","data":{"contentLength":)" +
                                                 std::to_string(new_program_.size()) + "}}");
  EXPECT_EQ(messages_.back().second.dump(), R"({"event":"Finished"})");
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < messages_.size(); ++i) {
    EXPECT_EQ(messages_[i].second["event"], "Progress");
    received += messages_[i].second["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, new_program_.size());
  for (const auto& [channel, message] : messages_) EXPECT_EQ(channel, 7u);
  // Bounds the count at Started, Finished and at most size / kProgressPart + 1 Progress messages.
  // With parts of P bytes, 1,000,003 bytes allow floor(1,000,003 / P) + 1 of them.
  EXPECT_LE(messages_.size(), 2 + new_program_.size() / kProgressPart + 1)
      << "progress comes in parts, not per network read";
}

TEST_F(UpdaterServiceTest, RefusesBadInstallCalls) {
  serve_update("0.8.0", new_program_, *trusted_);
  auto found = call("check");
  ASSERT_TRUE(found) << found.error();
  // Each argument error is reported before anything replaces the program, as the check below
  // confirms. The channel must be "__CHANNEL__:" followed by a number.
  struct Case {
    const char* name;
    nlohmann::json args;
    const char* error;
  } cases[] = {
      {"no rid", {{"onEvent", "__CHANNEL__:1"}}, "missing or invalid argument `rid`"},
      {"unknown rid", {{"rid", 99}, {"onEvent", "__CHANNEL__:1"}}, "no such update"},
      {"no channel", {{"rid", 1}}, "missing or invalid channel `onEvent`"},
      {"not a channel", {{"rid", 1}, {"onEvent", "__CHANNEL__:x"}}, "invalid channel"},
  };
  for (const auto& c : cases) {
    auto answer = call("download_and_install", c.args);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_THAT(answer.error(), HasSubstr(c.error)) << c.name;
  }
  expect_old_program_untouched();
  shell::Invoke unknown;
  // A command other than check and download_and_install is declined.
  EXPECT_FALSE(service_->handle("download", unknown)) << "only check and download_and_install";
}

TEST_F(UpdaterServiceTest, AnUnreadableKeyFailsEveryCheck) {
  serve_update("0.8.0", new_program_, *trusted_);
  service_ = make_updater_service(program());
  // An unreadable key still lets init succeed, and the error comes back from each check. The final
  // config lacks pubkey and gives endpoints as one text, and init refuses it.
  ASSERT_TRUE(service_->init(app_, {{"endpoints", settings_.endpoints}, {"pubkey", "bad"}}));
  auto found = call("check");
  ASSERT_FALSE(found);
  EXPECT_THAT(found.error(), HasSubstr("the update key is malformed"));
  EXPECT_FALSE(service_->init(app_, {{"endpoints", "https://one.test"}}));
}

}  // namespace
}  // namespace tovalin::updater
