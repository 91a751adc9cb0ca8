/*
 * Tests the upload record types against JSON replies and their writers. Each reader accepts a
 * record either as an object with named members or as an array holding the values in declared
 * order. Readers go through json::read<T>, which returns a value or an error whose message text is
 * checked. The readers' rules on numbers, missing or duplicate fields, array lengths, trailing
 * text and malformed input are pinned here. The writers are tested through to_json, and
 * diagnostic_text renders UploadUrls as debug-style text.
 */
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "upload/records.h"

namespace tovalin::upload {
namespace {

using ::testing::EndsWith;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Names the reader under test once, so every test goes through the same json::read<T> entry point.
template <class T>
json::Parsed<T> read(std::string_view text) {
  return json::read<T>(text);
}

// A refused reply: the message begins with the fixed text and ends with the fault's position.
struct Refusal {
  std::string_view text;
  std::string_view message_start;
};

// An empty message_start matches every message, so those cases only require a refusal and the
// position suffix. MatchesRegex must match the whole message, so each message has to end with the
// line and column. An ASSERT_FALSE failure returns from this helper and skips the remaining cases.
template <class T>
void expect_refusals(std::initializer_list<Refusal> cases) {
  for (const auto& refusal : cases) {
    SCOPED_TRACE(std::string(refusal.text));
    auto record = read<T>(refusal.text);
    ASSERT_FALSE(record.has_value());
    EXPECT_THAT(record.error().message(), StartsWith(std::string(refusal.message_start)));
    EXPECT_THAT(record.error().message(), MatchesRegex(".* at line [0-9]+ column [0-9]+"));
  }
}

// The array form gives used then limit by position. Unknown members, even nested ones, are
// skipped, and so is whitespace around the value. 18446744073709551615 is the largest
// std::uint64_t, so the full unsigned range is readable.
TEST(QuotaResponseReader, AcceptsBothFormsAnyOrderAndUnknownMembers) {
  struct Case {
    std::string_view text;
    std::uint64_t used, limit;
  };
  for (const auto& c : std::initializer_list<Case>{
           {R"({"used":0,"limit":10})", 0, 10},
           {R"({"limit":10,"used":3})", 3, 10},
           {R"( {"used":1,"extra":{"a":[1,{"b":null}]},"limit":2} )", 1, 2},
           {"\n\t[7, 8]\r\n", 7, 8},
           {R"({"used":18446744073709551615,"limit":0})", 18446744073709551615u, 0},
       }) {
    SCOPED_TRACE(std::string(c.text));
    auto quota = read<QuotaResponse>(c.text);
    ASSERT_TRUE(quota.has_value()) << quota.error().message();
    EXPECT_EQ(quota->used, c.used);
    EXPECT_EQ(quota->limit, c.limit);
  }
}

// Counts must be JSON integers. 5.0 and 1e3 are refused as floating point even though their values
// are whole. 18446744073709551616 is one past the uint64 maximum and must fail, but any message is
// allowed. Member names are case-sensitive, so "Used" is skipped as unknown and "used" is then
// reported missing. A third array element is reported as trailing characters rather than as a bad
// length. Empty, blank or unterminated text fails with any message.
TEST(QuotaResponseReader, RefusesWhatIsNotTheRecord) {
  expect_refusals<QuotaResponse>({
      {R"({"used":5.0,"limit":1})", "invalid type: floating point `5.0`"},
      {R"({"used":1.5,"limit":1})", "invalid type: floating point"},
      {R"({"used":-1,"limit":1})", "invalid value: integer `-1`"},
      {R"({"used":1e3,"limit":1})", "invalid type: floating point"},
      {R"({"used":"5","limit":1})", "invalid type: string \"5\""},
      {R"({"used":null,"limit":1})", "invalid type: null"},
      {R"({"used":18446744073709551616,"limit":1})", ""},
      {R"({"used":1})", "missing field `limit`"},
      {R"({"limit":1})", "missing field `used`"},
      {R"({"used":1,"used":2,"limit":3})", "duplicate field `used`"},
      {R"({"Used":1,"limit":3})", "missing field `used`"},
      {"[1]", "invalid length 1, expected struct QuotaResponse with 2 elements"},
      {"[]", "invalid length 0, expected struct QuotaResponse with 2 elements"},
      {"[1,2,3]", "trailing characters"},
      {R"({"used":1,"limit":2} x)", "trailing characters"},
      {R"({"used":1,"limit":2}{})", "trailing characters"},
      {R"("quota")", "invalid type: string \"quota\", expected struct QuotaResponse"},
      {"42", "invalid type: integer `42`, expected struct QuotaResponse"},
      {"null", "invalid type: null, expected struct QuotaResponse"},
      {"", ""},
      {"   ", ""},
      {R"({"used":1,"limit":2)", ""},
  });
}

// In the object form gif may be absent or null. The array form always holds four slots, with null
// standing in for a missing gif. In ["m",1,2] the 1 lands in the gif slot, so the refusal is a
// type error on integer 1 rather than a length error.
TEST(UploadResponseReader, GifIsOptionalInTheObjectButPresentInTheArray) {
  struct Case {
    std::string_view text;
    std::optional<std::string> gif;
  };
  for (const auto& c : std::initializer_list<Case>{
           {R"({"mp4":"http://s/a.mp4","used":1,"limit":2})", std::nullopt},
           {R"({"mp4":"http://s/a.mp4","gif":null,"used":1,"limit":2})", std::nullopt},
           {R"({"mp4":"http://s/a.mp4","gif":"http://s/a.gif","used":1,"limit":2})",
            "http://s/a.gif"},
           {R"(["http://s/a.mp4",null,1,2])", std::nullopt},
           {R"(["http://s/a.mp4","http://s/a.gif",1,2])", "http://s/a.gif"},
       }) {
    SCOPED_TRACE(std::string(c.text));
    auto response = read<UploadResponse>(c.text);
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->mp4, "http://s/a.mp4");
    EXPECT_EQ(response->gif, c.gif);
    EXPECT_EQ(response->used, 1u);
    EXPECT_EQ(response->limit, 2u);
  }
  expect_refusals<UploadResponse>({
      {R"({"gif":"g","used":1,"limit":2})", "missing field `mp4`"},
      {R"({"mp4":5,"used":1,"limit":2})", "invalid type: integer `5`"},
      {R"({"mp4":"m","gif":7,"used":1,"limit":2})", "invalid type: integer `7`"},
      {R"(["m",1,2])", "invalid type: integer `1`"},
      {R"(["m",null,1])", "invalid length 3, expected struct UploadResponse with 4 elements"},
      {"true", "invalid type: boolean `true`, expected struct UploadResponse"},
  });
}

// to_upload_urls copies each member of the reply into UploadUrls; the braced reply lists mp4, gif,
// used and limit in declaration order.
TEST(UploadUrls, TakesTheReplyFieldByField) {
  auto urls = to_upload_urls({"http://s/a.mp4", "http://s/a.gif", 5, 9});
  EXPECT_EQ(urls.mp4_url, "http://s/a.mp4");
  EXPECT_EQ(urls.gif_url, "http://s/a.gif");
  EXPECT_EQ(urls.used, 5u);
  EXPECT_EQ(urls.limit, 9u);
}

// thumb_url may be absent or null in an entry object. In the array form an entry has six or seven
// elements, the seventh being the thumbnail. Unknown members such as "plan" and "views" are
// skipped. created_at keeps a millisecond-sized value like 1700000000000 exactly.
TEST(ListResponseReader, ReadsEntriesWithAndWithoutThumbnails) {
  auto list = read<ListResponse>(R"({
    "uploads": [
      {"id":"a","url":"http://s/a.mp4","page_url":"http://s/v/a","file_type":"mp4","size":10,
       "created_at":1700000000000,"thumb_url":"http://s/a.jpg","views":3},
      {"id":"b","url":"http://s/b.gif","page_url":"http://s/v/b","file_type":"gif","size":20,
       "created_at":1700000000001},
      {"id":"c","url":"u","page_url":"p","file_type":"png","size":0,"created_at":0,
       "thumb_url":null},
      ["d","u","p","mp4",1,2],
      ["e","u","p","mp4",1,2,"http://s/e.jpg"]
    ],
    "used": 30, "limit": 1000, "plan": "free"})");
  ASSERT_TRUE(list.has_value()) << list.error().message();
  ASSERT_EQ(list->uploads.size(), 5u);
  EXPECT_EQ(list->uploads[0].id, "a");
  EXPECT_EQ(list->uploads[0].thumb_url, "http://s/a.jpg");
  EXPECT_EQ(list->uploads[0].created_at, 1700000000000u);
  EXPECT_EQ(list->uploads[1].file_type, "gif");
  EXPECT_EQ(list->uploads[1].thumb_url, std::nullopt);
  EXPECT_EQ(list->uploads[2].thumb_url, std::nullopt);
  EXPECT_EQ(list->uploads[3].id, "d");
  EXPECT_EQ(list->uploads[3].thumb_url, std::nullopt);
  EXPECT_EQ(list->uploads[4].thumb_url, "http://s/e.jpg");
  EXPECT_EQ(list->used, 30u);
  EXPECT_EQ(list->limit, 1000u);

  // The array form of ListResponse is [uploads, used, limit]; an empty uploads array gives an
  // empty list.
  auto array_form = read<ListResponse>(R"([[], 0, 5])");
  ASSERT_TRUE(array_form.has_value()) << array_form.error().message();
  EXPECT_TRUE(array_form->uploads.empty());
}

// A bad entry fails the whole list with the entry's own error; no partial list comes back. A
// five-element entry array reports the seven-element maximum. An eighth element is reported as
// trailing characters.
TEST(ListResponseReader, OneBadEntryRefusesTheWholeReply) {
  expect_refusals<ListResponse>({
      {R"({"uploads":[{"id":"a","url":"u","file_type":"mp4","size":1,"created_at":2}],)"
       R"("used":1,"limit":2})",
       "missing field `page_url`"},
      {R"({"uploads":[["a","u","p","mp4",1]],"used":1,"limit":2})",
       "invalid length 5, expected struct UploadEntry with 7 elements"},
      {R"({"uploads":[["a","u","p","mp4",1,2,null,8]],"used":1,"limit":2})", "trailing characters"},
      {R"({"uploads":[{"id":"a","url":"u","page_url":"p","file_type":"mp4","size":-4,)"
       R"("created_at":2}],"used":1,"limit":2})",
       "invalid value: integer `-4`"},
      {R"({"uploads":["a"],"used":1,"limit":2})",
       "invalid type: string \"a\", expected struct UploadEntry"},
      {R"({"uploads":{},"used":1,"limit":2})", "invalid type: map"},
      {R"({"uploads":[],"used":-1,"limit":2})", "invalid value: integer `-1`"},
      {R"({"uploads":[]})", "missing field `used`"},
      {R"({"used":1,"limit":2})", "missing field `uploads`"},
      {R"([[],1])", "invalid length 2, expected struct ListResponse with 3 elements"},
  });
}

// success must be present and be a boolean, but false is accepted just like true; only used and
// limit are kept.
TEST(DeleteResponseReader, NeedsSuccessButNotItsValue) {
  for (std::string_view text : {R"({"success":true,"used":1,"limit":2})",
                                R"({"success":false,"used":1,"limit":2})", "[false,1,2]"}) {
    auto response = read<DeleteResponse>(text);
    ASSERT_TRUE(response.has_value()) << text << ": " << response.error().message();
    EXPECT_EQ(response->used, 1u);
    EXPECT_EQ(response->limit, 2u);
  }
  expect_refusals<DeleteResponse>({
      {R"({"used":1,"limit":2})", "missing field `success`"},
      {R"({"success":"true","used":1,"limit":2})", "invalid type: string \"true\""},
      {R"({"success":1,"used":1,"limit":2})", "invalid type: integer `1`"},
      {"[true,1]", "invalid length 2, expected struct DeleteResponse with 3 elements"},
  });
}

// Members other than api_key and email, like id and name, are skipped, and member order does not
// matter.
TEST(AuthResponseReader, ObjectAndArrayForms) {
  for (std::string_view text :
       {R"({"api_key":"k1","email":"a@b.c"})",
        R"({"email":"a@b.c","api_key":"k1","id":5,"name":null})", R"(["k1","a@b.c"])"}) {
    auto auth = read<AuthResponse>(text);
    ASSERT_TRUE(auth.has_value()) << text << ": " << auth.error().message();
    EXPECT_EQ(auth->api_key, "k1");
    EXPECT_EQ(auth->email, "a@b.c");
  }
  expect_refusals<AuthResponse>({
      {R"(["k1"])", "invalid length 1, expected struct AuthResponse with 2 elements"},
      {R"({"api_key":"k1"})", "missing field `email`"},
      {R"({"api_key":"k1","email":"a","email":"b"})", "duplicate field `email`"},
      {R"({"api_key":null,"email":"a"})", "invalid type: null"},
      {R"("k1")", "invalid type: string \"k1\", expected struct AuthResponse"},
  });
}

// Checks that each case returns an answer instead of crashing. Nesting 100000 deep inside an
// unknown member, or 200000 unclosed brackets, are both refused. The NUL case is built with an
// explicit length of 21 so the text after the embedded NUL stays in the string.
TEST(RecordReaders, HostileRepliesAreRefusedWithoutHarm) {
  std::string deep =
      R"({"used":1,"limit":2,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  std::string huge_text = R"({"api_key":")" + std::string(8 << 20, 'k') + R"(","email":"e"})";
  struct Case {
    std::string text;
    bool accepted;
  };
  for (const auto& c : std::vector<Case>{
           {deep, false},
           {std::string(200000, '['), false},
           {"{\"used\":1,\"limit\":2,\"x\":\"\xff\xfe\"}", false},
           {"{\"used\":1,\"limit\":2,\"x\":\"\xc3\"}", false},
           {std::string("{\"used\":1,\0\"limit\":2}", 21), false},
       }) {
    EXPECT_EQ(read<QuotaResponse>(c.text).has_value(), c.accepted) << c.text.substr(0, 40);
  }
  auto auth = read<AuthResponse>(huge_text);
  ASSERT_TRUE(auth.has_value());
  // 8 << 20 is 8388608 characters, so an 8 MiB key is read whole.
  EXPECT_EQ(auth->api_key.size(), 8u << 20);
  // Markup inside a string is kept byte for byte, not escaped, and a non-ASCII email is accepted.
  auto markup = read<AuthResponse>(R"({"api_key":"<script>alert(1)</script>","email":"é"})");
  ASSERT_TRUE(markup.has_value());
  EXPECT_EQ(markup->api_key, "<script>alert(1)</script>");
}

// to_json gives ordered_json, so equality here also checks member order. Counts stay unsigned JSON
// numbers.
TEST(RecordWriters, GiveThePagesTheirMembers) {
  EXPECT_EQ(to_json(AuthResponse{"k", "a@b.c"}),
            (nlohmann::ordered_json{{"api_key", "k"}, {"email", "a@b.c"}}));
  auto quota = to_json(QuotaResponse{5, 10});
  EXPECT_EQ(quota, (nlohmann::ordered_json{{"used", 5}, {"limit", 10}}));
  EXPECT_TRUE(quota["used"].is_number_unsigned());

  // Entries are braced in field order id, url, page_url, file_type, size, created_at, thumb_url;
  // {} leaves the second entry without a thumbnail.
  ListResponse list{{{"a", "u", "p", "mp4", 1, 2, "t"}, {"b", "u2", "p2", "gif", 3, 4, {}}}, 4, 9};
  auto written = to_json(list);
  ASSERT_EQ(written["uploads"].size(), 2u);
  EXPECT_EQ(written["uploads"][0], (nlohmann::ordered_json{{"id", "a"},
                                                           {"url", "u"},
                                                           {"page_url", "p"},
                                                           {"file_type", "mp4"},
                                                           {"size", 1},
                                                           {"created_at", 2},
                                                           {"thumb_url", "t"}}));
  // A missing thumbnail is written as an explicit null member, not left out, so each written entry
  // has all seven members.
  EXPECT_TRUE(written["uploads"][1].contains("thumb_url"));
  EXPECT_TRUE(written["uploads"][1]["thumb_url"].is_null());
  EXPECT_EQ(written["used"], 4);
  EXPECT_EQ(written["limit"], 9);
}

// Whole percents keep one decimal: for 50.0, fmt's {:.1f} gives "50.0", and the dump must hold
// "percent":50.0 rather than 50.
TEST(RecordWriters, ProgressPercentAlwaysHasADecimalPoint) {
  for (double percent : {50.0, 100.0, 0.0, 5.0}) {
    auto text = to_json(ProgressPayload{"Uploading...", percent}).dump();
    EXPECT_THAT(text, testing::HasSubstr(fmt::format("\"percent\":{:.1f}", percent)));
    EXPECT_THAT(text, testing::HasSubstr("\"phase\":\"Uploading...\""));
  }
}

TEST(UploadUrlsDiagnosticText, NamesEveryFieldInOrder) {
  struct Case {
    UploadUrls urls;
    std::string_view text;
  };
  for (
      const auto& c : std::initializer_list<Case>{
          {{"http://s/a.mp4", "http://s/a.gif", 1, 2},
           R"(UploadUrls { mp4_url: "http://s/a.mp4", gif_url: Some("http://s/a.gif"), used: 1, limit: 2 })"},
          {{"http://s/a.mp4", std::nullopt, 0, 18446744073709551615u},
           R"(UploadUrls { mp4_url: "http://s/a.mp4", gif_url: None, used: 0, limit: 18446744073709551615 })"},
          {{"a\"b\\c\nd\te\x01", "\xc2\x85z\x7f", 3, 4},
           R"(UploadUrls { mp4_url: "a\"b\\c\nd\te\u{1}", gif_url: Some("\u{85}z\u{7f}"), used: 3, limit: 4 })"},
          {{"é", std::nullopt, 0, 0},
           R"(UploadUrls { mp4_url: "é", gif_url: None, used: 0, limit: 0 })"},
      }) {
    EXPECT_EQ(diagnostic_text(c.urls), c.text);
  }
}

}  // namespace
}  // namespace tovalin::upload
