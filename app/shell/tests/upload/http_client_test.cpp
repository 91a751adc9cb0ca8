/*
 * Exercises HttpClient::send directly. A request gives a method, url, optional api_key and either
 * a json_body or a multipart form, and the reply is either an error string or a status with an
 * optional body. The tests fix which inputs fail before sending (builder error) and which fail in
 * transfer (error sending request for url (...)). They also cover how redirects are followed or
 * refused, how oversized or stalled bodies become an absent body, and what happens when a file
 * shrinks mid-send. closed_port and short HttpLimits cover the network edges.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_env.h"
#include "test_service.h"
#include "upload/http_client.h"
#include "upload/library.h"

namespace tovalin::upload {
namespace {

using ::testing::HasSubstr;
using testing::TestService;

// A loopback port on which nothing listens.
int closed_port() {
  // Binds to port 0 on loopback so the system picks a free port, reads that port back, and then
  // closes the socket so nothing listens on it.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // sin_port is in network byte order, hence ntohs.
  return ntohs(address.sin_port);
}

TEST(HttpClient, AddressesAndKeysThatCannotFormARequestAreBuilderErrors) {
  struct Case {
    std::string url;
    std::optional<std::string> api_key;
  };
  // Each of these is refused before any connection is made. The list covers empty or relative
  // addresses, the ftp and file schemes, an address with no host, and CR, LF, NUL or DEL inside
  // the URL or the key. The NUL cases build std::string with an explicit length, because
  // converting a plain literal would stop at the NUL.
  for (const auto& c : std::vector<Case>{
           {"", std::nullopt},
           {"/api/login", std::nullopt},
           {"api/login", std::nullopt},
           {"ftp://127.0.0.1/api/login", std::nullopt},
           {"file:///etc/passwd", std::nullopt},
           {"http://", std::nullopt},
           {"http://127.0.0.1:1/api/quota\r\nX-Injected: 1", std::nullopt},
           {std::string("http://127.0.0.1:1/a\0b", 22), std::nullopt},
           {"http://127.0.0.1:1/api/quota", "key\r\nX-Injected: 1"},
           {"http://127.0.0.1:1/api/quota", "key\n"},
           {"http://127.0.0.1:1/api/quota", std::string("k\0y", 3)},
           {"http://127.0.0.1:1/api/quota", "k\x7fy"},
       }) {
    HttpClient client;
    auto reply = client.send({.url = c.url, .api_key = c.api_key});
    ASSERT_FALSE(reply.has_value()) << c.url;
    EXPECT_EQ(reply.error(), "builder error") << c.url;
  }
}

TEST(HttpClient, NoListenerIsAFailedSendNamingTheAddress) {
  // The error quotes the full URL, path included.
  std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/api/quota";
  HttpClient client;
  auto reply = client.send({.url = url, .api_key = "k"});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "error sending request for url (" + url + ")");
}

TEST(HttpClient, JudgesTheLastReplyAndKeepsItsBody) {
  TestService service;
  struct Case {
    int status;
    std::string body;
  };
  // Every status, including 3xx, 4xx and 5xx, comes back as a reply rather than an error; send
  // does not judge success.
  for (const auto& c : std::vector<Case>{{200, R"({"a":1})"},
                                         {201, "created"},
                                         {299, ""},
                                         {300, "choices"},
                                         {304, ""},
                                         {400, "bad"},
                                         {503, "<html>down</html>"}}) {
    service.add_rule({{"mode", "reply"},
                      {"path", "/api/quota"},
                      {"status", c.status},
                      {"body", c.body},
                      {"count", 1}});
    HttpClient client;
    auto reply = client.send({.url = service.url() + "/api/quota", .api_key = "k"});
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->status, c.status);
    // A 304 carries no body by definition.
    EXPECT_EQ(reply->body, c.status == 304 ? "" : c.body);
  }

  // The 307 points to a relative Location on the same service. It is followed, and the status and
  // body reported are those of the target.
  service.add_rule({{"mode", "reply"},
                    {"path", "/api/quota"},
                    {"status", 307},
                    {"headers", {{"Location", "/api/uploads"}}},
                    {"count", 1}});
  service.add_rule({{"mode", "reply"},
                    {"path", "/api/uploads"},
                    {"status", 200},
                    {"body", "moved here"},
                    {"count", 1}});
  HttpClient client;
  auto redirected = client.send({.url = service.url() + "/api/quota", .api_key = "k"});
  ASSERT_TRUE(redirected.has_value()) << redirected.error();
  EXPECT_EQ(redirected->status, 200);
  EXPECT_EQ(redirected->body, "moved here");
}

TEST(HttpClient, RedirectsThatCannotBeFollowedAreReportedAsSuch) {
  TestService service;
  std::string url = service.url() + "/api/quota";
  // This rule has no count, so it keeps answering, and the redirect back to itself repeats until
  // the client stops following it.
  service.add_rule({{"mode", "reply"},
                    {"path", "/api/quota"},
                    {"status", 302},
                    {"headers", {{"Location", "/api/quota"}}}});
  HttpClient client;
  auto loop = client.send({.url = url, .api_key = "k"});
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error(), "error following redirect for url (" + url + ")");

  // clear_rules removes the looping rule before the next rule points the redirect at a file: URL,
  // which must not be followed either.
  service.clear_rules();
  service.add_rule({{"mode", "reply"},
                    {"path", "/api/quota"},
                    {"status", 302},
                    {"headers", {{"Location", "file:///etc/passwd"}}}});
  auto elsewhere = client.send({.url = url, .api_key = "k"});
  ASSERT_FALSE(elsewhere.has_value());
  EXPECT_THAT(elsewhere.error(), ::testing::StartsWith("error following redirect for url ("));
}

TEST(HttpClient, TheKeyIsNeverCarriedToAnotherOrigin) {
  TestService service, elsewhere;
  // The second TestService listens on its own address, so the redirect leads to a different
  // origin.
  service.add_rule({{"mode", "reply"},
                    {"path", "/api/quota"},
                    {"status", 302},
                    {"headers", {{"Location", elsewhere.url() + "/api/quota"}}}});
  HttpClient client;
  std::string url = service.url() + "/api/quota";
  // With a key set, the client refuses to follow, and the other service records no request at all.
  auto keyed = client.send({.url = url, .api_key = "k"});
  ASSERT_FALSE(keyed.has_value());
  EXPECT_EQ(keyed.error(), "error following redirect for url (" + url + ")");
  EXPECT_EQ(elsewhere.requests().size(), 0u) << "the other origin heard nothing";

  // The same redirect rule still applies, and without a key it is followed.
  auto unkeyed = client.send({.url = url});
  ASSERT_TRUE(unkeyed.has_value()) << unkeyed.error();
  EXPECT_EQ(elsewhere.requests().size(), 1u) << "a request without the key follows";
}

TEST(HttpClient, SendsTheKeyExactlyAndJsonBodiesAsJson) {
  TestService service;
  auto account = service.create_account("key@example.com", "secret1");
  HttpClient client;
  auto quota = client.send({.url = service.url() + "/api/quota", .api_key = account.api_key});
  ASSERT_TRUE(quota.has_value());
  EXPECT_EQ(quota->status, 200) << quota->body.value_or("");
  // A key with one extra trailing character gets 401, which shows the key is compared byte for
  // byte.
  auto tampered =
      client.send({.url = service.url() + "/api/quota", .api_key = account.api_key + "x"});
  ASSERT_TRUE(tampered.has_value());
  EXPECT_EQ(tampered->status, 401);

  // A json_body is sent with content-type application/json, and with no api_key given, no key is
  // sent.
  auto login = client.send({.method = "POST",
                            .url = service.url() + "/api/login",
                            .json_body = R"({"email":"key@example.com","password":"secret1"})"});
  ASSERT_TRUE(login.has_value());
  EXPECT_EQ(login->status, 200);
  auto logged = service.last_request("/api/login");
  EXPECT_EQ(logged["headers"]["content-type"], "application/json");
  EXPECT_EQ(logged["api_key_sent"], false);
  EXPECT_EQ(logged["json_keys"], (nlohmann::json{"email", "password"}));
}

TEST(HttpClient, BrokenAndOversizedBodiesArriveAsUnreadable) {
  TestService service;
  HttpClient client;
  std::string url = service.url() + "/api/quota";

  // The 16-byte text is repeated one more time than fits in kMaxReplyBytes, so the body is just
  // over the limit. The reply keeps its status, but the body is dropped as unreadable.
  service.add_rule({{"mode", "reply"},
                    {"path", "/api/quota"},
                    {"body", "0123456789abcdef"},
                    {"repeat", (kMaxReplyBytes / 16) + 1},
                    {"count", 1}});
  auto oversized = client.send({.url = url, .api_key = "k"});
  ASSERT_TRUE(oversized.has_value()) << oversized.error();
  EXPECT_EQ(oversized->status, 200);
  EXPECT_EQ(oversized->body, std::nullopt);

  // A closed connection is a send error, and the same client must work again on its next call.
  service.add_rule({{"mode", "close"}, {"path", "/api/quota"}, {"count", 1}});
  auto closed = client.send({.url = url, .api_key = "k"});
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), "error sending request for url (" + url + ")");

  auto after = client.send({.url = url, .api_key = "k"});
  ASSERT_TRUE(after.has_value()) << "the client recovers on the next request";
}

TEST(HttpClient, AFileThatShrinksWhileItIsSentFailsTheSend) {
  TestService service;
  Settings settings;
  settings.server_url = service.url();
  settings.api_key = service.create_account("shrink@example.com", "secret1").api_key;
  testing::TempDir dir;
  auto path = dir.path() / "capture.mp4";
  // The 256 KiB file is opened as a FileSource and then cut to 1000 bytes, so there is less to
  // read than there was when it was opened.
  std::ofstream(path, std::ios::binary) << std::string(256 << 10, 'v');
  auto file = FileSource::open(path);
  ASSERT_TRUE(file.has_value()) << file.error();
  std::filesystem::resize_file(path, 1000);

  HttpClient client;
  std::string url = service.url() + "/api/upload";
  auto start = std::chrono::steady_clock::now();
  auto sent = client.send({.method = "POST",
                           .url = url,
                           .api_key = settings.api_key,
                           .form = {{"mp4", "capture.mp4", "video/mp4", *file}}});
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(sent.has_value()) << "answered " << sent->status;
  EXPECT_EQ(sent.error(), "error sending request for url (" + url + ")");
  // The send must end as soon as the file runs out, not when the stall limit expires.
  EXPECT_LT(waited, std::chrono::seconds(10))
      << "the send ends with the file, not at the stall limit";
  // The service keeps no partial upload.
  auto stored = list_uploads(settings);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_TRUE(stored->uploads.empty()) << "no part of the file was stored";
}

TEST(HttpClient, GivesUpOnASilentServiceWithinItsLimit) {
  TestService service;
  std::string url = service.url() + "/api/quota";
  // A 2 s connect limit and a 1 s stall limit keep the test short.
  HttpClient client(
      HttpLimits{.connect = std::chrono::seconds(2), .stall = std::chrono::seconds(1)});

  // A service that never answers gives a send error well within 5 s.
  service.add_rule({{"mode", "stall"}, {"path", "/api/quota"}, {"count", 1}});
  auto start = std::chrono::steady_clock::now();
  auto silent = client.send({.url = url, .api_key = "k"});
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error(), "error sending request for url (" + url + ")");
  EXPECT_LT(waited, std::chrono::seconds(5));

  // When the headers arrive but the body stalls, the reply keeps its 200 status and the body is
  // absent, just as with an oversized body.
  service.add_rule({{"mode", "stall_body"}, {"path", "/api/quota"}, {"count", 1}});
  auto stuck_body = client.send({.url = url, .api_key = "k"});
  ASSERT_TRUE(stuck_body.has_value()) << stuck_body.error();
  EXPECT_EQ(stuck_body->status, 200);
  EXPECT_EQ(stuck_body->body, std::nullopt);
}

}  // namespace
}  // namespace tovalin::upload
