/*
 * Checks json::read<Sample>, which builds a record straight from JSON text. Malformed JSON,
 * malformed strings, wrong record shapes and wrong value types must each be refused with one exact
 * message and a 1-based line and column. Valid text in the object or array form must give the
 * expected Sample. refusal collapses a result to its full message or "accepted", and
 * expect_refusals compares a table of texts against those messages, so a new case is one table
 * row.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/record.h"
#include "sample_records.h"

namespace tovalin::json {
namespace {

using testing::Item;
using testing::Sample;

// Returns message(), which is the what text with its position appended, so the tables can hold
// whole messages.
std::string refusal(std::string_view text) {
  auto read = json::read<Sample>(text);
  return read ? "accepted" : read.error().message();
}

// A valid record with one more member after the required ones.
std::string with_member(std::string_view member) {
  // The comma closes `items`, so the appended member comes last and the record stays valid unless
  // that member is at fault. Columns in the cases below count from this fixed prefix.
  return "{\"text\":\"t\",\"small\":1,\"big\":2,\"flag\":true,\"items\":[]," + std::string(member) +
         "}";
}

struct Refusal {
  std::string text;
  std::string message;
};

void expect_refusals(const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(refusal(c.text), c.message);
  }
}

// Syntax faults point at the offending character, and end of input points one column past the last
// character: `{"text"` has 7 characters, so its EOF is at column 8. A leading zero ends the
// number, so in `{"zz":01}` the `1` at column 8 is an unexpected character rather than a digit.
TEST(Reader, RefusesMalformedJsonWithItsPosition) {
  expect_refusals({
      {"", "EOF while parsing a value at line 1 column 1"},
      {"   ", "EOF while parsing a value at line 1 column 4"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"text")", "EOF while parsing an object at line 1 column 8"},
      {R"({"text" "t"})", "expected `:` at line 1 column 9"},
      {R"({"text":"t" "small":1})", "expected `,` or `}` at line 1 column 13"},
      {R"({"text":"t",})", "trailing comma at line 1 column 13"},
      {R"({text:"t"})", "key must be a string at line 1 column 2"},
      {R"({"zz":[1 2]})", "expected `,` or `]` at line 1 column 10"},
      {R"({"zz":[1,]})", "trailing comma at line 1 column 10"},
      {R"({"zz":[)", "EOF while parsing a list at line 1 column 8"},
      {R"({"zz":)", "EOF while parsing a value at line 1 column 7"},
      {R"({"zz":{"a" 1}})", "expected `:` at line 1 column 12"},
      {R"({"zz":tru})", "invalid literal at line 1 column 10"},
      {R"({"zz":nul)", "EOF while parsing a value at line 1 column 10"},
      {R"({"zz":01})", "expected `,` or `}` at line 1 column 8"},
      {R"({"zz":-})", "invalid number at line 1 column 8"},
      {R"({"zz":1.})", "invalid number at line 1 column 9"},
      {R"({"zz":1e+})", "invalid number at line 1 column 10"},
      {R"({"zz":+1})", "expected value at line 1 column 7"},
  });
}

TEST(Reader, RefusesMalformedStrings) {
  expect_refusals({
      {R"({"text":"t)", "EOF while parsing a string at line 1 column 11"},
      {"{\"text\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {R"({"text":"\x"})", "invalid escape at line 1 column 10"},
      {R"({"text":"\u12"})", "invalid escape at line 1 column 10"},
      {R"({"text":"\ud800"})", "invalid unicode code point at line 1 column 10"},
      {R"({"text":"\udc00"})", "invalid unicode code point at line 1 column 10"},
      {R"({"text":"\ud800\u0041"})", "invalid unicode code point at line 1 column 10"},
      {"{\"text\":\"\xff\"}", "invalid UTF-8 at line 1 column 10"},
      {"{\"text\":\"\xc0\xaf\"}", "invalid UTF-8 at line 1 column 10"},          // overlong
      {"{\"text\":\"\xed\xa0\x80\"}", "invalid UTF-8 at line 1 column 10"},      // surrogate
      {"{\"text\":\"\xf4\x90\x80\x80\"}", "invalid UTF-8 at line 1 column 10"},  // > U+10FFFF
      {"{\"text\":\"\xe2\x82\"}", "invalid UTF-8 at line 1 column 10"},          // cut short
  });
}

// Faults found at the end of a container point at its closing bracket, as `{}` does at column 2. A
// duplicate points at the repeated key's opening quote. Keys are case-sensitive, so `Text` is
// skipped as unknown and `text` is reported missing at the final brace. In the array form, an
// extra element is reported as trailing characters at that element.
TEST(Reader, RefusesRecordShapeFaults) {
  expect_refusals({
      {"{}", "missing field `text` at line 1 column 2"},
      {R"({"text":"t"})", "missing field `small` at line 1 column 12"},
      {R"({"Text":"t","small":1,"big":2,"flag":true,"items":[]})",
       "missing field `text` at line 1 column 53"},
      {R"({"text":"a","text":"b"})", "duplicate field `text` at line 1 column 13"},
      {with_member(R"("big":3)"), "duplicate field `big` at line 1 column 54"},
      {with_member(R"("zz":1)") + " x", "trailing characters at line 1 column 62"},
      {with_member(R"("zz":1)") + "{}", "trailing characters at line 1 column 61"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 1"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 1"},
      {" 5", "invalid type: integer `5`, expected struct Sample at line 1 column 2"},
      {"true", "invalid type: boolean `true`, expected struct Sample at line 1 column 1"},
      {"-1.5e3",
       "invalid type: floating point `-1.5e3`, expected struct Sample at line 1 column 1"},
      {"[]", "invalid length 0, expected struct Sample with 6 elements at line 1 column 2"},
      {R"(["t"])", "invalid length 1, expected struct Sample with 6 elements at line 1 column 5"},
      // An optional value must still be there in the array form.
      {R"(["t", null, 1, 2, true])",
       "invalid length 5, expected struct Sample with 6 elements at line 1 column 23"},
      {R"(["t",null,1,2,true,[],7])", "trailing characters at line 1 column 23"},
      {R"(["t",null,1,2,true,[],])", "trailing comma at line 1 column 23"},
      {R"(["t",null,1,2,true,[] 7])", "expected `,` or `]` at line 1 column 23"},
      {R"(["t",null,1,2,true,[])", "EOF while parsing a list at line 1 column 22"},
  });
}

// The first table compares only what, since with_member sets the value's column. The second table
// compares full messages for one field alone, where the wrong value is met before the end of the
// object, so no field is reported missing.
TEST(Reader, RefusesValuesOfTheWrongType) {
  // The optional text, added to an otherwise valid record.
  struct Case {
    std::string member;
    std::string what;
  };
  std::vector<Case> cases = {
      {R"("maybe":5)", "invalid type: integer `5`, expected a string"},
      {R"("maybe":true)", "invalid type: boolean `true`, expected a string"},
      {R"("maybe":[1])", "invalid type: sequence, expected a string"},
      {R"("maybe":{"a":1})", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    auto read = json::read<Sample>(with_member(c.member));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().what, c.what);
  }

  // A number with a fraction or exponent counts as floating point even when it is integral (`5.0`,
  // `1e2`), and `-0` counts as a negative integer. One past the maximum is an invalid value:
  // 4294967296 for u32 and 18446744073709551616 for u64. String values are quoted with escapes in
  // the message.
  struct Alone {
    std::string text;
    std::string message;
  };
  std::vector<Alone> alone = {
      {R"({"text":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"text":null})", "invalid type: null, expected a string at line 1 column 9"},
      {R"({"small":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 10"},
      {R"({"small":5.0})", "invalid type: floating point `5.0`, expected u32 at line 1 column 10"},
      {R"({"small":1e2})", "invalid type: floating point `1e2`, expected u32 at line 1 column 10"},
      {R"({"small":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 10"},
      {R"({"small":-0})", "invalid value: integer `-0`, expected u32 at line 1 column 10"},
      {R"({"small":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {R"({"small":"5"})", "invalid type: string \"5\", expected u32 at line 1 column 10"},
      {R"({"small":"a\"b\n"})",
       "invalid type: string \"a\\\"b\\n\", expected u32 at line 1 column 10"},
      {R"({"small":"\u0000\u0001\u007f\u0085"})",
       "invalid type: string \"\\0\\u{1}\\u{7f}\\u{85}\", expected u32 at line 1 column 10"},
      {R"({"big":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 8"},
      {R"({"big":true})", "invalid type: boolean `true`, expected u64 at line 1 column 8"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {R"({"flag":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 9"},
      {R"({"flag":null})", "invalid type: null, expected a boolean at line 1 column 9"},
      {R"({"items":{}})", "invalid type: map, expected a sequence at line 1 column 10"},
      {R"({"items":[5]})", "invalid type: integer `5`, expected struct Item at line 1 column 11"},
      {R"({"items":[{"name":"n"}]})", "missing field `size` at line 1 column 22"},
      {R"({"items":[["n"]]})",
       "invalid length 1, expected struct Item with 3 elements at line 1 column 15"},
  };
  for (const auto& c : alone) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(refusal(c.text), c.message);
  }
}

TEST(Reader, CountsLinesAndCharactersNotBytes) {
  expect_refusals({
      {"{\n  \"text\": \"t\",\n  \"small\": \"x\"\n}",
       "invalid type: string \"x\", expected u32 at line 3 column 12"},
      {"{\"text\": \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\", \"small\": \"x\"}",
       "invalid type: string \"x\", expected u32 at line 1 column 26"},
      {"{\r\n\"text\"\r\n5}", "expected `:` at line 3 column 1"},
  });
}

TEST(Reader, RefusesNestingBeyondItsLimitWithoutExhaustingTheStack) {
  // A hundred levels of nested arrays inside an unknown member are skipped, and the record is
  // accepted.
  std::string shallow = std::string(100, '[') + std::string(100, ']');
  EXPECT_EQ(refusal(with_member("\"zz\":" + shallow)), "accepted");

  // A million unclosed brackets must end in the recursion-limit refusal; only what is compared,
  // because the position depends on where the limit falls.
  std::string deep = R"({"zz":)" + std::string(1'000'000, '[');
  auto read = json::read<Sample>(deep);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().what, "recursion limit exceeded");
}

TEST(Reader, ReadsTheObjectForm) {
  struct Case {
    std::string text;
    Sample expected;
  };
  // base is the record every case starts from; changed copies it and applies one edit, so each
  // expectation states only what differs.
  Sample base{"t", std::nullopt, 1, 2, true, {}};
  auto changed = [&](auto change) {
    Sample s = base;
    change(s);
    return s;
  };
  // Unknown members are ignored, and a null optional reads as nullopt, so the first two cases give
  // base unchanged.
  std::vector<Case> cases = {
      {with_member(R"("zz":0)"), base},
      {with_member(R"("maybe":null)"), base},
      {with_member(R"("maybe":"m")"), changed([](Sample& s) { s.maybe = "m"; })},
      // Members in any order; unknown ones skipped whatever they hold, even twice.
      {R"({"items":[],"zz":{"a":[1,-2.5e+3,"\"}",true,false,null,{}]},"flag":true,"big":2,)"
       R"("zz":[],"small":1,"text":"t"})",
       base},
      {" \t\r\n{ \"text\" : \"t\" , \"small\" :1,\"big\":2,\"flag\":true,\"items\":[ ] }\n ", base},
      {R"({"te\u0078t":"t","small":1,"big":2,"flag":true,"items":[]})", base},
      {R"({"text":"t","small":4294967295,"big":18446744073709551615,"flag":false,"items":[]})",
       changed([](Sample& s) {
         // The largest u32 and u64 values are accepted, one below the values refused in
         // RefusesValuesOfTheWrongType.
         s.small = 4294967295u;
         s.big = 18446744073709551615u;
         s.flag = false;
       })},
      {R"({"text":"t","small":0,"big":0,"flag":true,"items":[]})", changed([](Sample& s) {
         // Zero is accepted for both fields, unlike `-0`.
         s.small = 0;
         s.big = 0;
       })},
      {R"({"text":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000","small":1,"big":2,"flag":true,)"
       R"("items":[]})",
       changed([](Sample& s) {
         s.text = std::string("\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80\0", 15);
       })},
      {"{\"text\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\",\"small\":1,\"big\":2,\"flag\":true,"
       "\"items\":[]}",
       changed([](Sample& s) { s.text = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = json::read<Sample>(c.text);
    // ASSERT_TRUE ends the case before *read on a failed result and prints the refusal.
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, c.expected);
  }
}

// Nested Items are read in both forms inside one array. `["n", 3]` leaves off the trailing note,
// which Absence::defaulted allows. `["o", 4, "x"]` gives all three fields. An object with an
// explicit null note also leaves it empty.
TEST(Reader, ReadsTheArrayFormAndNestedRecords) {
  auto read = json::read<Sample>(
      R"(["t", "m", 1, 2, true, [["n", 3], ["o", 4, "x"], {"name": "p", "size": 5, "note": null}]])");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read,
            (Sample{"t",
                    "m",
                    1,
                    2,
                    true,
                    {Item{"n", 3, std::nullopt}, Item{"o", 4, "x"}, Item{"p", 5, std::nullopt}}}));
}

}  // namespace
}  // namespace tovalin::json
