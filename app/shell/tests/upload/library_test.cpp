/*
 * Exercises list_uploads, check_quota and delete_upload against a TestService holding a real
 * account. The tests cover quota arithmetic, persistence across a restart, how an upload id is
 * placed in the path, and the exact error texts for failing statuses, malformed success bodies and
 * failed sends. The fixture constructor creates the account and fills Settings, and store uploads
 * files through HttpClient with the same multipart form a capture upload uses. Each test therefore
 * starts signed in with an empty library.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_service.h"
#include "upload/http_client.h"
#include "upload/library.h"

namespace tovalin::upload {
namespace {

using ::testing::StartsWith;
using testing::TestService;

class Library : public ::testing::Test {
 protected:
  // Settings must be filled before any test body runs, because every library call reads server_url
  // and api_key from them.
  Library() {
    settings.server_url = service.url();
    settings.api_key = service.create_account("lib@example.com", "secret1").api_key;
  }

  // Stores one file at the service as the capture upload would, with a thumbnail.
  void store(const std::string& file_name, std::size_t size) {
    // Each stored file comes with a 100-byte thumbnail, and the quota counts both.
    HttpClient client;
    auto reply =
        client.send({.method = "POST",
                     .url = service.url() + "/api/upload",
                     .api_key = settings.api_key,
                     .form = {{"mp4", file_name, "video/mp4", std::string(size, 'v')},
                              {"thumb", "poster.jpg", "image/jpeg", std::string(100, 't')}}});
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->status, 200) << reply->body.value_or("");
  }

  // Queues a reply for a single call on the given path.
  void answer_with(const std::string& path, int status, const std::string& body) {
    service.add_rule(
        {{"mode", "reply"}, {"path", path}, {"status", status}, {"body", body}, {"count", 1}});
  }

  TestService service;
  Settings settings;
};

TEST_F(Library, QuotaGrowsWithUploadsAndShrinksWithDeletions) {
  auto empty = list_uploads(settings);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_TRUE(empty->uploads.empty());
  // A new account starts with zero usage and a positive limit.
  EXPECT_EQ(empty->used, 0u);
  EXPECT_GT(empty->limit, 0u);

  store("quessel-capture-a.mp4", 1000);
  store("tovalin-shot-b.png", 500);
  auto quota = check_quota(settings);
  ASSERT_TRUE(quota.has_value()) << quota.error();
  // 1000 + 500 bytes of files plus two 100-byte thumbnails give 1700.
  EXPECT_EQ(quota->used, 1700u);

  auto list = list_uploads(settings);
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->uploads.size(), 2u);
  // Index 0 holds the file stored last. Its file_type is png, taken from the name, even though it
  // was sent as video/mp4.
  const auto& newest = list->uploads[0];
  EXPECT_EQ(newest.file_type, "png");
  EXPECT_EQ(newest.size, 500u);
  EXPECT_TRUE(newest.thumb_url.has_value());
  EXPECT_THAT(newest.url, StartsWith(service.url()));

  auto deleted = delete_upload(settings, newest.id);
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  // The delete reply carries the new usage: 1700 − 500 − 100 = 1100.
  EXPECT_EQ(deleted->used, 1100u);
  EXPECT_EQ(check_quota(settings)->used, 1100u);
  EXPECT_EQ(list_uploads(settings)->uploads.size(), 1u);

  // Deleting the same id again fails, and the whole error body is quoted after the Server error
  // prefix.
  auto again = delete_upload(settings, newest.id);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), R"(Server error: {"error": "Upload not found"})");
}

TEST_F(Library, DataSurvivesARestartOfTheService) {
  store("quessel-capture-kept.mp4", 2048);
  service.restart();
  // The address is read again after the restart.
  settings.server_url = service.url();
  auto list = list_uploads(settings);
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->uploads.size(), 1u);
  EXPECT_EQ(list->uploads[0].size, 2048u);
  HttpClient client;
  // The stored media URL is fetched without a key and returns the original bytes.
  auto media = client.send({.url = list->uploads[0].url});
  ASSERT_TRUE(media.has_value());
  EXPECT_EQ(media->body, std::string(2048, 'v'));
}

TEST_F(Library, TheFileIdIsOneEncodedPathSegment) {
  // The id is percent-encoded as a single path segment, so slash, ?, #, % and space cannot change
  // the route.
  auto odd = delete_upload(settings, "a/b?c#d%e f");
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(service.last_request("/api/upload/a%2Fb%3Fc%23d%25e%20f")["method"], "DELETE");
  EXPECT_EQ(odd.error(), R"(Server error: {"error": "Upload not found"})");

  // Dot segments are sent literally and not collapsed, so each names an id, not a step between
  // directories.
  for (const char* dots : {".", ".."}) {
    SCOPED_TRACE(dots);
    auto kept = delete_upload(settings, dots);
    ASSERT_FALSE(kept.has_value());
    EXPECT_EQ(service.last_request(std::string("/api/upload/") + dots)["method"], "DELETE")
        << "the dots stay the one segment they were sent as";
  }
}

TEST_F(Library, FailureStatusesPassTheWholeBodyOn) {
  struct Case {
    int status;
    std::string body;
  };
  // For any non-2xx status, including 304 and an empty body, all three calls report Server error:
  // followed by the body verbatim.
  for (const auto& c : std::vector<Case>{{401, R"({"error":"Invalid API key"})"},
                                         {500, ""},
                                         {404, "<h1>Not here</h1>"},
                                         {304, ""}}) {
    answer_with("/api/uploads", c.status, c.body);
    EXPECT_EQ(list_uploads(settings).error(), "Server error: " + c.body);
    answer_with("/api/quota", c.status, c.body);
    EXPECT_EQ(check_quota(settings).error(), "Server error: " + c.body);
    answer_with("/api/upload/x", c.status, c.body);
    EXPECT_EQ(delete_upload(settings, "x").error(), "Server error: " + c.body);
  }
  // Bytes that are not UTF-8 read as U+FFFD.
  service.add_rule({{"mode", "reply"},
                    {"path", "/api/quota"},
                    {"status", 502},
                    {"body_b64", "PGI+/2JhZDwvYj4="},
                    {"count", 1}});
  EXPECT_EQ(check_quota(settings).error(),
            "Server error: <b>\xEF\xBF\xBD"
            "bad</b>");
  // The key is replaced by <redacted> in the passed-on body too.
  answer_with("/api/quota", 401, "unknown key " + settings.api_key);
  EXPECT_EQ(check_quota(settings).error(), "Server error: unknown key <redacted>");
}

TEST_F(Library, SuccessRepliesMustBeTheRecord) {
  // Every malformed success body reports this one text, with no detail about what was wrong.
  const std::string decode = "Parse error: error decoding response body";
  struct Case {
    std::string path;
    std::string body;
    bool accepted;
  };
  const std::string entry =
      R"({"id":"a","url":"u","page_url":"p","file_type":"mp4","size":1,"created_at":2)";
  // Unknown members are dropped. A missing page_url or success member rejects the reply, and
  // negative, fractional or quoted numbers are rejected. The quota also accepts the positional
  // two-element array form. The delete reply needs a success member but accepts false.
  for (const auto& c : std::vector<Case>{
           {"/api/uploads", R"({"uploads":[)" + entry + R"(,"x":1}],"used":1,"limit":2,"y":[]})",
            true},
           {"/api/uploads",
            R"({"uploads":[{"id":"a","url":"u","file_type":"mp4","size":1,)"
            R"("created_at":2}],"used":1,"limit":2})",
            false},
           {"/api/uploads", R"({"uploads":[],"used":-1,"limit":2})", false},
           {"/api/uploads", "", false},
           {"/api/quota", R"({"used":0,"limit":2})", true},
           {"/api/quota", R"([3,4])", true},
           {"/api/quota", R"({"used":5.0,"limit":2})", false},
           {"/api/quota", R"({"used":"5","limit":2})", false},
           {"/api/quota", "<html></html>", false},
           {"/api/upload/x", R"({"success":false,"used":1,"limit":2})", true},
           {"/api/upload/x", R"({"used":1,"limit":2})", false},
       }) {
    answer_with(c.path, 200, c.body);
    Status outcome;
    if (c.path == "/api/uploads") {
      auto list = list_uploads(settings);
      if (list) {
        // An absent thumb_url is emitted as null, and the unknown x member does not survive
        // to_json.
        EXPECT_EQ(to_json(*list)["uploads"][0]["thumb_url"], nullptr);
        EXPECT_FALSE(to_json(*list)["uploads"][0].contains("x"));
      }
      // Each branch folds its result into a Status so that the acceptance check below can be
      // shared.
      outcome = list ? Status{} : Status(fail(list.error()));
    } else if (c.path == "/api/quota") {
      auto quota = check_quota(settings);
      outcome = quota ? Status{} : Status(fail(quota.error()));
    } else {
      auto deleted = delete_upload(settings, "x");
      if (deleted) {
        EXPECT_EQ(deleted->used, 1u);
      }
      outcome = deleted ? Status{} : Status(fail(deleted.error()));
    }
    if (c.accepted) {
      EXPECT_TRUE(outcome.has_value()) << c.body << ": " << outcome.error();
    } else {
      ASSERT_FALSE(outcome.has_value()) << c.body;
      EXPECT_EQ(outcome.error(), decode) << c.body;
    }
  }
  // Even with the array mode rule active for one call, the listing must still yield the single
  // stored file.
  service.add_rule({{"mode", "array"}, {"path", "/api/uploads"}, {"count", 1}});
  store("quessel-capture-arr.mp4", 10);
  auto array_form = list_uploads(settings);
  ASSERT_TRUE(array_form.has_value()) << array_form.error();
  EXPECT_EQ(array_form->uploads.size(), 1u);
}

TEST_F(Library, FailedSendsCarryTheCommandsPrefix) {
  // "/" cannot form a URL, so each call puts its own prefix before the builder error.
  settings.server_url = "/";
  EXPECT_EQ(list_uploads(settings).error(), "Failed to fetch uploads: builder error");
  EXPECT_EQ(check_quota(settings).error(), "Failed to check quota: builder error");
  EXPECT_EQ(delete_upload(settings, "x").error(), "Failed to delete: builder error");

  // The trailing slashes are stripped, so each quoted URL has a single slash before api. The close
  // rule covers all three calls, and the id "a b" appears as a%20b.
  settings.server_url = service.url() + "//";
  service.add_rule({{"mode", "close"}, {"count", 3}});
  const std::string sending = "error sending request for url (" + service.url();
  EXPECT_EQ(list_uploads(settings).error(),
            "Failed to fetch uploads: " + sending + "/api/uploads)");
  EXPECT_EQ(check_quota(settings).error(), "Failed to check quota: " + sending + "/api/quota)");
  EXPECT_EQ(delete_upload(settings, "a b").error(),
            "Failed to delete: " + sending + "/api/upload/a%20b)");
}

}  // namespace
}  // namespace tovalin::upload
