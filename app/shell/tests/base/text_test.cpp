/*
 * Table tests for `utf8_lossy` and `split_lines`. Valid text must pass through byte for byte, and
 * invalid input gets replacement marks; lines are split at line feeds.
 */
#include <gtest/gtest.h>

#include "base/utf8.h"

namespace tovalin::capture {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequence) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x86\x92", "caf\xC3\xA9 \xE2\x86\x92"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x86", "\xEF\xBF\xBD"},              // truncated 3-byte sequence: one mark
      {"\xE2\x86z", "\xEF\xBF\xBDz"},            // broken sequence, next byte kept
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: two marks
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
  };
  // The input is printed on failure to show which row broke.
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out) << in;
}

// A trailing line feed closes the last line without adding an empty one. So empty input gives no
// lines and a lone line feed gives one empty line. A carriage return not followed by a line feed
// stays in the line.
TEST(SplitLines, SplitsAtLineFeedsAndDropsTheirCarriageReturns) {
  using Lines = std::vector<std::string>;
  const std::pair<std::string, Lines> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\rb\n", {"a\rb"}},
      {"\n", {""}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(split_lines(text), lines) << text;
}

}  // namespace
}  // namespace tovalin::capture
