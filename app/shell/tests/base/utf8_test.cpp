#include <gtest/gtest.h>

#include "base/utf8.h"

namespace tovalin::json {
namespace {

TEST(Utf8, TellsWellFormedTextFromEveryKindOfBadSequence) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  std::vector<Case> cases = {
      {"", true},
      {"plain ascii", true},
      {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", true},
      {"\x80", false},              // stray continuation byte
      {"\xc3", false},              // cut short
      {"\xc0\x80", false},          // overlong NUL
      {"\xe0\x80\xaf", false},      // overlong three-byte form
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf0\x80\x80\xaf", false},  // overlong four-byte form
      {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xff", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(is_utf8(c.bytes), c.valid);
  }
}

}  // namespace
}  // namespace tovalin::json
