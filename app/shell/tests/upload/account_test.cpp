/*
 * Exercises register_account, login and delete_account against a local TestService, checking both
 * the result each call returns and the exact request the service recorded. Each test starts its
 * own TestService. add_rule makes it answer a path with a chosen status and body, and the looped
 * cases add one rule with count 1 before each call. last_request and requests read back what the
 * client sent, which is how the tests prove that local checks refuse input before anything reaches
 * the network. Error texts are compared verbatim.
 */
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_service.h"
#include "upload/account.h"
#include "upload/library.h"

namespace tovalin::upload {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using testing::TestService;

// Builds Settings that point at the given service with a chosen key, so the tests can show a key
// works by passing it to check_quota.
Settings signed_in(const TestService& service, const std::string& api_key) {
  Settings settings;
  settings.server_url = service.url();
  settings.api_key = api_key;
  return settings;
}

TEST(Account, RegisterThenSignInIssuesWorkingKeys) {
  TestService service;
  // The trailing slashes must be stripped before /api/register is appended; the recorded path
  // shows the request reached /api/register and not a path with extra slashes.
  auto registered = register_account(service.url() + "///", "new@example.com", "correct horse");
  ASSERT_TRUE(registered.has_value()) << registered.error();
  EXPECT_EQ(registered->email, "new@example.com");
  EXPECT_EQ(service.last_request("/api/register")["path"], "/api/register");

  auto signed_in_again = login(service.url(), "new@example.com", "correct horse");
  ASSERT_TRUE(signed_in_again.has_value()) << signed_in_again.error();
  // Each sign-in issues a fresh key, and both keys keep working together, so logging in does not
  // revoke the key issued at registration.
  EXPECT_NE(signed_in_again->api_key, registered->api_key);
  for (const auto& key : {registered->api_key, signed_in_again->api_key}) {
    EXPECT_TRUE(check_quota(signed_in(service, key)).has_value());
  }

  // The service keeps neither the password nor the keys in clear.
  std::ifstream state(service.data_dir() / "state.json");
  // Reads the whole persisted state file. The e-mail must appear in it as plain text, while
  // neither the password nor the first key may appear anywhere as a substring.
  std::string stored{std::istreambuf_iterator<char>(state), {}};
  EXPECT_THAT(stored, HasSubstr("new@example.com"));
  for (const auto& secret : {std::string("correct horse"), registered->api_key}) {
    EXPECT_THAT(stored, ::testing::Not(HasSubstr(secret)));
  }

  // Both refusals pass on the service's own error text unchanged.
  auto duplicate = register_account(service.url(), "new@example.com", "another1");
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error(), "An account with this e-mail already exists");
  auto wrong = login(service.url(), "new@example.com", "wrong password");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), "Invalid e-mail or password");
}

TEST(Account, SendsTheTextsUnchanged) {
  TestService service;
  // The fixed reply accepts any credentials, so the test looks only at what login sent.
  service.add_rule({{"mode", "reply"},
                    {"path", "/api/login"},
                    {"status", 200},
                    {"body", R"({"api_key":"k","email":"e"})"}});
  // The blank-looking e-mail passes the local required-field check because it is not empty, and
  // neither field is trimmed before sending.
  ASSERT_TRUE(login(service.url(), "   ", "  pass  ").has_value());
  auto sent = service.last_request("/api/login");
  EXPECT_EQ(sent["json"], (nlohmann::json{{"email", "   "}, {"password", "  pass  "}}));
  // The body holds exactly the email and password members and nothing else.
  EXPECT_EQ(sent["json_keys"], (nlohmann::json{"email", "password"}));
  // Login sends no API key.
  EXPECT_EQ(sent["api_key_sent"], false);
}

TEST(Account, LocalChecksComeBeforeAnythingIsSent) {
  TestService service;
  struct Case {
    std::string server_url, email, password, error;
    bool registration;
  };
  const std::string& url = service.url();
  // An empty address, e-mail or password gives the required-fields text for both calls, and that
  // check comes before the length check: the empty e-mail with a five-character password reports
  // missing fields. The length rule applies only to registration and counts characters, not bytes,
  // so three two-byte letters are six bytes but only three characters, and they fail.
  for (const auto& c : std::vector<Case>{
           {"", "a@b.c", "secret1", "All fields are required", false},
           {url, "", "secret1", "All fields are required", false},
           {url, "a@b.c", "", "All fields are required", false},
           {url, "", "short", "All fields are required", true},
           {url, "a@b.c", "12345", "Password must be at least 6 characters", true},
           {url, "a@b.c", "ab de", "Password must be at least 6 characters", true},
           {url, "a@b.c", "\xc3\xa9\xc3\xa9\xc3\xa9", "Password must be at least 6 characters",
            true},
       }) {
    auto result = c.registration ? register_account(c.server_url, c.email, c.password)
                                 : login(c.server_url, c.email, c.password);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error) << c.email << "/" << c.password;
  }
  // The service log is still empty after every case, so each refusal happened locally.
  EXPECT_EQ(service.requests().size(), 0u);

  // Six two-byte letters are six characters.
  auto accented =
      register_account(url, "e@b.c", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
  EXPECT_TRUE(accented.has_value()) << accented.error();
}

TEST(Account, FailureRepliesGiveTheServiceMessageOrTheFixedText) {
  TestService service;
  struct Case {
    int status;
    std::string body;
    std::string login_error, register_error;
  };
  // A string error member is passed through even when it is empty (403 with "" gives ""). A
  // non-string, null or missing error, or a body that is not JSON, falls back to a fixed text that
  // differs per call. A 302 with no Location header comes back as an ordinary failing status and
  // is read the same way.
  for (const auto& c : std::vector<Case>{
           {401, R"({"error":"Account locked"})", "Account locked", "Account locked"},
           {403, R"({"error":""})", "", ""},
           {401, R"({"error":5})", "Login failed", "Registration failed"},
           {401, R"({"error":null})", "Login failed", "Registration failed"},
           {401, R"({"message":"x"})", "Login failed", "Registration failed"},
           {500, "<html>oops</html>", "Login failed", "Registration failed"},
           {500, "", "Login failed", "Registration failed"},
           {302, R"({"error":"moved"})", "moved", "moved"},
       }) {
    // Every case runs against both calls, queuing a single-use rule on the matching path before
    // each call.
    for (bool registration : {false, true}) {
      service.add_rule({{"mode", "reply"},
                        {"path", registration ? "/api/register" : "/api/login"},
                        {"status", c.status},
                        {"body", c.body},
                        {"count", 1}});
      auto result = registration ? register_account(service.url(), "a@b.c", "secret1")
                                 : login(service.url(), "a@b.c", "secret1");
      ASSERT_FALSE(result.has_value()) << c.body;
      EXPECT_EQ(result.error(), registration ? c.register_error : c.login_error) << c.body;
    }
  }
}

TEST(Account, SuccessRepliesMustBeAnAuthResponse) {
  TestService service;
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> api_key;  // none: a parse error
  };
  // A 2xx reply must parse as an AuthResponse holding both api_key and email. 201 counts as
  // success, extra members are ignored, and a two-element array is accepted as the positional form
  // of the same record. Empty, blank, incomplete or non-JSON bodies fail with a parse error that
  // names a line and column.
  for (const auto& c : std::vector<Case>{
           {201, R"({"api_key":"k201","email":"a@b.c"})", "k201"},
           {200, R"({"api_key":"k","email":"a@b.c","plan":"pro"})", "k"},
           {200, R"(["karr","a@b.c"])", "karr"},
           {200, "", std::nullopt},
           {200, "  \n ", std::nullopt},
           {200, R"({"api_key":"k"})", std::nullopt},
           {200, R"(["k"])", std::nullopt},
           {200, "not json", std::nullopt},
       }) {
    service.add_rule({{"mode", "reply"},
                      {"path", "/api/login"},
                      {"status", c.status},
                      {"body", c.body},
                      {"count", 1}});
    auto result = login(service.url(), "a@b.c", "secret1");
    if (c.api_key) {
      ASSERT_TRUE(result.has_value()) << c.body << ": " << result.error();
      EXPECT_EQ(result->api_key, *c.api_key);
      // to_json emits only api_key and email, in that order, so the extra plan member was dropped.
      EXPECT_EQ(to_json(*result),
                (nlohmann::ordered_json{{"api_key", *c.api_key}, {"email", "a@b.c"}}));
    } else {
      ASSERT_FALSE(result.has_value()) << c.body;
      EXPECT_THAT(result.error(), MatchesRegex("Parse error: .+ at line [0-9]+ column [0-9]+"));
    }
  }
  service.add_rule({{"mode", "reply"}, {"path", "/api/login"}, {"body", "  \n "}, {"count", 1}});
  EXPECT_THAT(login(service.url(), "a@b.c", "secret1").error(),
              StartsWith("Parse error: EOF while parsing a value at line 2 column "));
  // The one-element array fails on its length, and the message states that two elements were
  // expected.
  service.add_rule({{"mode", "reply"}, {"path", "/api/login"}, {"body", R"(["k"])"}, {"count", 1}});
  EXPECT_THAT(login(service.url(), "a@b.c", "secret1").error(),
              StartsWith("Parse error: invalid length 1, expected struct AuthResponse with 2 "
                         "elements at line 1 column "));
  // An invalid byte in the reply text reads as U+FFFD.
  service.add_rule({{"mode", "reply"},
                    {"path", "/api/login"},
                    {"body_b64", "eyJhcGlfa2V5IjoiaP8iLCJlbWFpbCI6ImUifQ=="},
                    {"count", 1}});
  auto lossy = login(service.url(), "a@b.c", "secret1");
  ASSERT_TRUE(lossy.has_value()) << lossy.error();
  // The login still succeeds, and the bad byte in the key becomes the three-byte UTF-8 form of
  // U+FFFD.
  EXPECT_EQ(lossy->api_key, "h\xef\xbf\xbd");
}

TEST(Account, AddressesThatGoNowhere) {
  // No service is started here. The call prefix is joined to the client's error with a colon, and
  // a send error quotes the full URL including the appended endpoint.
  auto slash = login("/", "a@b.c", "secret1");
  ASSERT_FALSE(slash.has_value());
  EXPECT_EQ(slash.error(), "Login failed: builder error");
  auto unreachable = register_account("http://127.0.0.1:9", "a@b.c", "secret1");
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_EQ(unreachable.error(),
            "Registration failed: error sending request for url (http://127.0.0.1:9/api/register)");
}

TEST(Account, DeletionChecksThePasswordAndRemovesEverything) {
  TestService service;
  auto account = service.create_account("gone@example.com", "secret1");
  auto settings = signed_in(service, account.api_key);

  // The wrong password must leave the account in place, which is shown by the key still passing
  // check_quota.
  auto refused = delete_account(settings, "wrong!");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Incorrect password");
  EXPECT_TRUE(check_quota(settings).has_value()) << "a refused deletion keeps the account";
  // Deletion is a DELETE on /api/account whose JSON body holds only the password, and unlike login
  // it does send the API key.
  auto sent = service.last_request("/api/account");
  EXPECT_EQ(sent["method"], "DELETE");
  EXPECT_EQ(sent["json"], (nlohmann::json{{"password", "wrong!"}}));
  EXPECT_EQ(sent["api_key_sent"], true);

  // After a successful deletion both the key and the e-mail and password stop working.
  ASSERT_TRUE(delete_account(settings, "secret1").has_value());
  EXPECT_THAT(check_quota(settings).error(), HasSubstr("Invalid API key"));
  EXPECT_EQ(login(service.url(), "gone@example.com", "secret1").error(),
            "Invalid e-mail or password");
}

TEST(Account, DeletionRepliesByStatusAlone) {
  TestService service;
  auto settings = signed_in(service, "tvk_secret_key_123");
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> error;
  };
  // On success only the status counts, so a 204 with an empty body and a 200 with a non-JSON body
  // both succeed. On failure a string error is passed through, any other body gives the fixed
  // text, and the settings key is replaced by <redacted> wherever it appears in the message.
  for (const auto& c : std::vector<Case>{
           {204, "", std::nullopt},
           {200, "not even json", std::nullopt},
           {403, R"({"error":"Incorrect password"})", "Incorrect password"},
           {403, R"({"error":""})", ""},
           {500, "", "Account deletion failed"},
           {400, R"(["error"])", "Account deletion failed"},
           {401, R"({"error":"key tvk_secret_key_123 unknown"})", "key <redacted> unknown"},
       }) {
    service.add_rule({{"mode", "reply"},
                      {"path", "/api/account"},
                      {"status", c.status},
                      {"body", c.body},
                      {"count", 1}});
    auto result = delete_account(settings, "pw");
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.body;
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result.has_value()) << c.body << ": " << result.error();
    }
  }
  // A connection the service closes is reported with the deletion prefix and the full endpoint
  // URL.
  service.add_rule({{"mode", "close"}, {"path", "/api/account"}, {"count", 1}});
  EXPECT_EQ(delete_account(settings, "pw").error(),
            "Failed to delete account: error sending request for url (" + service.url() +
                "/api/account)");
}

}  // namespace
}  // namespace tovalin::upload
