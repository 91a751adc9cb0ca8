/*
 * Fixes the text helpers that requests and messages are built from: joining an address with an
 * endpoint, encoding an id as a path segment, the 2xx success rule, status texts, removing the key
 * from messages, and the name and stem of a path.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "upload/http_client.h"
#include "upload/http_status.h"
#include "upload/key_redaction.h"
#include "upload/path_names.h"
#include "upload/service_address.h"

namespace tovalin::upload {
namespace {

TEST(EndpointUrl, RemovesEveryTrailingSlashAndNothingElse) {
  struct Case {
    std::string_view address, url;
  };
  // Only trailing slashes are removed. Spaces, a query and a base path are kept, so the endpoint
  // is appended even after a query, and an empty or all-slash address yields the bare path.
  for (const auto& c : std::initializer_list<Case>{
           {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/quota"},
           {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/api/quota"},
           {"http://127.0.0.1:8080///", "http://127.0.0.1:8080/api/quota"},
           {"https://s.example/base/", "https://s.example/base/api/quota"},
           {"http://s.example?x=1", "http://s.example?x=1/api/quota"},
           {" http://s.example ", " http://s.example /api/quota"},
           {"/", "/api/quota"},
           {"///", "/api/quota"},
           {"", "/api/quota"},
       }) {
    EXPECT_EQ(endpoint_url(c.address, "/api/quota"), c.url) << c.address;
  }
}

TEST(PercentEncodeSegment, LeavesOnlyUnreservedCharacters) {
  struct Case {
    std::string_view id, encoded;
  };
  // Every byte outside letters, digits and -._~ becomes an uppercase %XX escape, including %
  // itself and each byte of a multibyte letter.
  for (const auto& c : std::initializer_list<Case>{
           {"3f2a-9b7c-0001", "3f2a-9b7c-0001"},
           {"AZaz09-._~", "AZaz09-._~"},
           {"a/b", "a%2Fb"},
           {"../x", "..%2Fx"},
           {"?q#f", "%3Fq%23f"},
           {"%41", "%2541"},
           {"a b+c", "a%20b%2Bc"},
           {"é", "%C3%A9"},
           {std::string_view("\0\xff", 2), "%00%FF"},
           {"", ""},
       }) {
    EXPECT_EQ(percent_encode_segment(c.id), c.encoded) << c.id;
  }
}

TEST(StatusRule, SuccessIsTwoHundredToTwoNinetyNine) {
  // Only 200 through 299 count as success; 1xx and 3xx do not.
  for (long status : {200, 201, 204, 299}) EXPECT_TRUE(is_success(status)) << status;
  for (long status : {0, 100, 199, 300, 304, 400, 413, 500}) EXPECT_FALSE(is_success(status));
}

TEST(StatusText, CodeAndStandardReasonPhrase) {
  struct Case {
    long status;
    std::string_view text;
  };
  // Known codes get their standard reason phrase. Any other code gets a fixed marker, even when it
  // falls inside a known range, such as 299 or 499.
  for (const auto& c : std::initializer_list<Case>{
           {400, "400 Bad Request"},
           {401, "401 Unauthorized"},
           {404, "404 Not Found"},
           {413, "413 Payload Too Large"},
           {429, "429 Too Many Requests"},
           {500, "500 Internal Server Error"},
           {503, "503 Service Unavailable"},
           {304, "304 Not Modified"},
           {299, "299 <unknown status code>"},
           {499, "499 <unknown status code>"},
           {999, "999 <unknown status code>"},
       }) {
    EXPECT_EQ(status_text(c.status), c.text);
  }
}

TEST(RedactKey, ReplacesOnlyTheKeyItself) {
  struct Case {
    std::string_view text, key, expected;
  };
  // A three-letter key is left alone while an eight-character one is replaced. A match next to a
  // letter, digit or underscore, or next to a non-ASCII byte, is not the key. A key ending in = is
  // replaced even when a letter follows. In the twelve-letter run, every occurrence touches
  // another letter, so nothing is replaced.
  for (const auto& c : std::initializer_list<Case>{
           {R"x({"error":"bad key tvk_1234 (tvk_1234)"})x", "tvk_1234",
            R"x({"error":"bad key <redacted> (<redacted>)"})x"},
           {"tvk_12345678", "tvk_12345678", "<redacted>"},
           {"key=tvk_12345678&x=tvk_12345678", "tvk_12345678", "key=<redacted>&x=<redacted>"},
           {"nothing here", "tvk_1234", "nothing here"},
           {"text", "", "text"},
           // Short texts are no keys that a service issues; they recur by chance.
           {"Invalid or missing API key", "e", "Invalid or missing API key"},
           {"Invalid key abc", "abc", "Invalid key abc"},
           // Inside a longer word it is some other word.
           {"tvk_12345678901 unknown", "tvk_12345678", "tvk_12345678901 unknown"},
           {"xtvk_12345678 unknown", "tvk_12345678", "xtvk_12345678 unknown"},
           {"caf\xc3\xa9tvk_12345678", "tvk_12345678", "caf\xc3\xa9tvk_12345678"},
           // A key that ends in a sign is whole wherever it stands.
           {"key aGVsbG8gd29y== rejected", "aGVsbG8gd29y==", "key <redacted> rejected"},
           {"key:aGVsbG8gd29y==x", "aGVsbG8gd29y==", "key:<redacted>x"},
           // Overlapping occurrences: the first is replaced, the rest stays.
           {"aaaaaaaaaaaa", "aaaaaaaa", "aaaaaaaaaaaa"},
           {"aaaaaaaa aaaaaaaa", "aaaaaaaa", "<redacted> <redacted>"},
       }) {
    EXPECT_EQ(redact_key(std::string(c.text), c.key), c.expected) << c.text << " / " << c.key;
  }
}

TEST(PathNames, FileNameAndStemOfTheLastComponent) {
  struct Case {
    std::string_view path;
    std::optional<std::string> name, stem;
  };
  // The name is the last component once trailing slashes and a final "." are dropped. The stem
  // removes only the last extension, keeps a name that starts with a dot whole, and trims a lone
  // trailing dot. "..", "/" and the empty path have no name.
  for (const auto& c : std::initializer_list<Case>{
           {"/tmp/quessel-capture-1.mp4", "quessel-capture-1.mp4", "quessel-capture-1"},
           {"/tmp/tovalin-shot-2.png", "tovalin-shot-2.png", "tovalin-shot-2"},
           {"archive.tar.gz", "archive.tar.gz", "archive.tar"},
           {"/tmp/noext", "noext", "noext"},
           {"/tmp/.hidden", ".hidden", ".hidden"},
           {"/tmp/trailing.", "trailing.", "trailing"},
           {"/tmp/dir/", "dir", "dir"},
           {"/tmp/dir/.", "dir", "dir"},
           {"/tmp/..", std::nullopt, std::nullopt},
           {"/", std::nullopt, std::nullopt},
           {"", std::nullopt, std::nullopt},
       }) {
    EXPECT_EQ(file_name(std::string(c.path)), c.name) << c.path;
    EXPECT_EQ(file_stem(std::string(c.path)), c.stem) << c.path;
  }
}

}  // namespace
}  // namespace tovalin::upload
