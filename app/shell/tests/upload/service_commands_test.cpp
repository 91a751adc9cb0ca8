/*
 * Tests the service commands by running each command body directly on the test thread. Argument
 * decoding is checked against the real upload service started by TestService. Settings go to a
 * temporary directory chosen through TOVALIN_SETTINGS_DIR, and the API key goes to an in-memory
 * credential store. The tests check what each command returns, what it stores or clears, that
 * requests are only sent once an address and key are configured, and that the key never appears in
 * error texts, stderr or files. Failures come from rules added to the service or from a store told
 * to refuse changes.
 */
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "main/commands.h"
#include "settings/settings.h"
#include "support/fake_app.h"
#include "support/test_env.h"
#include "support/test_services.h"
#include "test_service.h"
#include "upload/http_client.h"
#include "upload/upload_files.h"

namespace tovalin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::TestService;
namespace fs = std::filesystem;

// Runs one of the service commands as the dispatcher would, on the calling thread.
class ServiceCommands : public ::testing::Test {
 protected:
  // settings_dir_ is declared before settings_env_, so the temporary directory exists before its
  // path goes into the environment variable.
  ServiceCommands() : settings_env_("TOVALIN_SETTINGS_DIR", settings_dir_.path().string()) {}

  // Looks the command up by name in service_commands() and runs its body with a context built from
  // the fake app and the fake services. Every service command must be marked to run as a task. An
  // unknown name is a non-fatal test failure and returns a failed reply, so callers still get a
  // value.
  shell::Reply call(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    for (const auto& spec : service_commands()) {
      if (spec.name != name) continue;
      EXPECT_EQ(spec.runs_on, RunsOn::Task);
      CommandContext context{app_, nullptr, fakes_.services};
      return spec.body(CommandArgs(name, args), context);
    }
    ADD_FAILURE() << "no command " << name;
    return fail("no command");
  }

  // Saves the address and key through the credential store, as the sign-in flow would; an empty
  // string for either gives the signed-out state.
  void sign_in(const std::string& server_url, const std::string& api_key) {
    Settings settings;
    settings.server_url = server_url;
    settings.api_key = api_key;
    ASSERT_TRUE(save_settings(*store_, settings).has_value());
  }

  std::optional<std::string> stored_key() { return store_->peek(kApiKeyEntry); }

  std::string settings_file() { return testing::file_text(settings_dir_.path() / "settings.json"); }

  testing::TempDir settings_dir_;
  testing::ScopedEnv settings_env_;
  testing::TestServices fakes_;
  // Shares the credential store held by fakes_, so it must be declared after fakes_.
  std::shared_ptr<testing::MemoryCredentialStore> store_ = fakes_.credentials;
  testing::FakeApp app_;
};

// Each error names the key and the command, then gives the decoder's reason: a missing key, a
// wrong type, or null where a string is expected.
TEST_F(ServiceCommands, ArgumentsAreDecodedBeforeTheBodyRuns) {
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"login_account",
            {{"email", "a"}, {"password", "b"}},
            "invalid args `serverUrl` for command `login_account`: command login_account missing "
            "required key serverUrl"},
           {"register_account",
            {{"serverUrl", "http://x"}, {"email", 5}, {"password", "b"}},
            "invalid args `email` for command `register_account`: invalid type: integer `5`, "
            "expected a string"},
           {"login_account",
            {{"serverUrl", "http://x"}, {"email", "a"}, {"password", nullptr}},
            "invalid args `password` for command `login_account`: invalid type: null, expected a "
            "string"},
           {"delete_account", nlohmann::json::object(),
            "invalid args `password` for command `delete_account`: command delete_account missing "
            "required key password"},
           {"delete_upload",
            {{"fileId", 7}},
            "invalid args `fileId` for command `delete_upload`: invalid type: integer `7`, "
            "expected a string"},
       }) {
    auto reply = call(c.command, c.args);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), c.error);
  }
}

// An address with a trailing slash is accepted. The reply is the two-member auth record. Neither
// command writes the settings file or stores a key. A wrong password returns the service's message
// as the error.
TEST_F(ServiceCommands, SignInAndRegistrationAnswerTheAuthRecordAndStoreNothing) {
  TestService service;
  auto registered = call(
      "register_account",
      {{"serverUrl", service.url() + "/"}, {"email", "cmd@example.com"}, {"password", "secret1"}});
  ASSERT_TRUE(registered.has_value()) << registered.error();
  EXPECT_EQ((*registered)["email"], "cmd@example.com");
  auto signed_in =
      call("login_account",
           {{"serverUrl", service.url()}, {"email", "cmd@example.com"}, {"password", "secret1"}});
  ASSERT_TRUE(signed_in.has_value()) << signed_in.error();
  EXPECT_EQ(signed_in->size(), 2u);
  EXPECT_TRUE((*signed_in)["api_key"].is_string());
  EXPECT_FALSE(fs::exists(settings_dir_.path() / "settings.json"));
  EXPECT_EQ(stored_key(), std::nullopt);

  auto refused =
      call("login_account",
           {{"serverUrl", service.url()}, {"email", "cmd@example.com"}, {"password", "x"}});
  EXPECT_EQ(refused.error(), "Invalid e-mail or password");
}

// Both an empty key with an address and an address with an empty key are refused before any
// request; the service's request log stays empty to prove it.
TEST_F(ServiceCommands, LibraryCommandsNeedAStoredAddressAndKey) {
  TestService service;
  for (const auto& [server_url, api_key] :
       std::vector<std::pair<std::string, std::string>>{{service.url(), ""}, {"", "some-key"}}) {
    sign_in(server_url, api_key);
    for (const auto& [command, args] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"list_uploads", nlohmann::json::object()},
             {"check_quota", nlohmann::json::object()},
             {"delete_upload", {{"fileId", "x"}}}}) {
      EXPECT_EQ(call(command, args).error(), "Server URL and API key must be configured");
    }
  }
  EXPECT_EQ(service.requests().size(), 0u);
}

// Uploads a 4096-byte file first, so the listing has one png entry with a null thumbnail and used
// is 4096. The quota reply repeats the list's counts. Deleting the entry brings used back to 0.
TEST_F(ServiceCommands, LibraryCommandsAnswerThePagesForms) {
  TestService service;
  auto key = service.create_account("lib@example.com", "secret1").api_key;
  sign_in(service.url(), key);
  Settings settings = load_settings_inner(*store_);
  auto capture = settings_dir_.path() / "tovalin-shot-1.png";
  std::ofstream(capture, std::ios::binary) << std::string(4096, 'p');
  ASSERT_TRUE(upload::upload_files(settings, upload::progress_events(app_), std::nullopt, capture,
                                   std::nullopt, "png")
                  .has_value());

  auto list = call("list_uploads");
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ((*list)["uploads"].size(), 1u);
  const auto& entry = (*list)["uploads"][0];
  EXPECT_EQ(entry.size(), 7u);
  EXPECT_TRUE(entry["thumb_url"].is_null());
  EXPECT_EQ(entry["file_type"], "png");
  EXPECT_EQ((*list)["used"], 4096);

  auto quota = call("check_quota");
  ASSERT_TRUE(quota.has_value()) << quota.error();
  EXPECT_EQ(*quota, (nlohmann::ordered_json{{"used", 4096}, {"limit", (*list)["limit"]}}));

  auto deleted = call("delete_upload", {{"fileId", entry["id"]}});
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_EQ(*deleted, (nlohmann::ordered_json{{"used", 0}, {"limit", (*list)["limit"]}}));
}

// Without saved settings the command answers "Not signed in" before checking the password. A wrong
// password leaves the key stored. On success the reply is null, the key leaves the store, and the
// settings file keeps the address with an empty api_key.
TEST_F(ServiceCommands, AccountDeletionClearsTheKeyOnlyWhenTheServiceAccepts) {
  TestService service;
  EXPECT_EQ(call("delete_account", {{"password", ""}}).error(), "Not signed in");
  auto key = service.create_account("del@example.com", "secret1").api_key;
  sign_in(service.url(), key);
  EXPECT_EQ(call("delete_account", {{"password", ""}}).error(), "Password is required");

  EXPECT_EQ(call("delete_account", {{"password", "wrong!"}}).error(), "Incorrect password");
  EXPECT_EQ(stored_key(), key) << "still signed in";

  auto deleted = call("delete_account", {{"password", "secret1"}});
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_TRUE(deleted->is_null());
  EXPECT_EQ(stored_key(), std::nullopt);
  EXPECT_THAT(settings_file(), HasSubstr(R"("api_key": "")"));
  EXPECT_THAT(settings_file(), HasSubstr(service.url()));
  EXPECT_EQ(load_settings_inner(*store_).api_key, "");
}

// The rule makes /api/account answer 204, so the deletion succeeds at the service. Clearing the
// key then fails in the store, and the store's message becomes the command's error.
TEST_F(ServiceCommands, AFailedSaveAfterDeletionIsReported) {
  TestService service;
  sign_in(service.url(), "tvk_kept");
  service.add_rule({{"mode", "reply"}, {"path", "/api/account"}, {"status", 204}});
  store_->fail_changes = true;
  EXPECT_EQ(call("delete_account", {{"password", "pw"}}).error(), "store refused the change");
}

// A rule without a path answers every request with 401 and the key in the body. The later 403 rule
// puts the key into an error member. Each error text must show <redacted> in its place. Stderr
// captured across all four calls and every file under the settings directory must not contain the
// key.
TEST_F(ServiceCommands, TheKeyStaysOutOfFilesAndTexts) {
  TestService service;
  auto key = service.create_account("secret@example.com", "secret1").api_key;
  sign_in(service.url(), key);
  service.add_rule({{"mode", "reply"}, {"status", 401}, {"body", "no such key: " + key}});
  ::testing::internal::CaptureStderr();
  std::vector<std::string> texts = {call("list_uploads").error(), call("check_quota").error(),
                                    call("delete_upload", {{"fileId", "x"}}).error()};
  service.clear_rules();
  service.add_rule({{"mode", "reply"}, {"status", 403}, {"body", R"({"error":")" + key + "\"}"}});
  texts.push_back(call("delete_account", {{"password", "pw"}}).error());
  std::string log = ::testing::internal::GetCapturedStderr();
  for (const auto& text : texts) {
    EXPECT_THAT(text, Not(HasSubstr(key)));
    EXPECT_THAT(text, HasSubstr("<redacted>"));
  }
  EXPECT_THAT(log, Not(HasSubstr(key)));
  for (const auto& entry : fs::recursive_directory_iterator(settings_dir_.path())) {
    std::ifstream file(entry.path(), std::ios::binary);
    std::string content{std::istreambuf_iterator<char>(file), {}};
    EXPECT_THAT(content, Not(HasSubstr(key))) << entry.path();
  }
}

// The stall rule leaves /api/quota without an answer. The command must fail with a send error
// naming the URL, within one second before to five seconds after the default HttpLimits stall
// limit.
TEST_F(ServiceCommands, ASilentServiceEndsInAFailedSendWithinTheLimit) {
  TestService service;
  sign_in(service.url(), "tvk_waiting");
  service.add_rule({{"mode", "stall"}, {"path", "/api/quota"}});
  auto start = std::chrono::steady_clock::now();
  auto reply = call("check_quota");
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "Failed to check quota: error sending request for url (" +
                               service.url() + "/api/quota)");
  upload::HttpLimits limits;
  EXPECT_GE(waited, limits.stall - std::chrono::seconds(1));
  EXPECT_LT(waited, limits.stall + std::chrono::seconds(5));
}

}  // namespace
}  // namespace tovalin
