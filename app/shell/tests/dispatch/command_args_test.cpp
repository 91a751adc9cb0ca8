/*
 * Checks how CommandArgs reads one key of a JSON object for a named command. number,
 * optional_number and text return either the value or an error text of the form "invalid args
 * `key` for command `name`: reason", with no coercion between JSON types.
 */
#include <gtest/gtest.h>

#include "main/command_args.h"

namespace tovalin {
namespace {

using nlohmann::json;

TEST(CommandArgs, DecodingTexts) {
  const json args = json::parse(R"({"x": 10, "y": 2.5, "dpr": null, "email": "a@b.c",
                                    "n": "12", "flag": true, "list": [], "map": {}})");
  CommandArgs decode("start_capture", args);

  EXPECT_EQ(decode.number("x").value(), 10.0);
  EXPECT_EQ(decode.number("y").value(), 2.5);
  // optional_number gives nullopt both for null and for an absent key, but gives an error for a
  // present value of another type, as the email check below shows.
  EXPECT_EQ(decode.optional_number("dpr").value(), std::nullopt);
  EXPECT_EQ(decode.optional_number("absent").value(), std::nullopt);
  EXPECT_EQ(decode.text("email").value(), "a@b.c");

  // Each failing number read is kept with its exact expected message and checked in one loop.
  struct Case {
    Result<double> got;
    const char* error;
  };
  const Case cases[] = {
      {decode.number("w"),
       "invalid args `w` for command `start_capture`: command start_capture missing required key "
       "w"},
      {decode.number("n"),
       "invalid args `n` for command `start_capture`: invalid type: string \"12\", expected f64"},
      {decode.number("flag"),
       "invalid args `flag` for command `start_capture`: invalid type: boolean `true`, expected "
       "f64"},
      {decode.number("list"),
       "invalid args `list` for command `start_capture`: invalid type: sequence, expected f64"},
      {decode.number("map"),
       "invalid args `map` for command `start_capture`: invalid type: map, expected f64"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got);
    EXPECT_EQ(c.got.error(), c.error);
  }
  // text rejects numbers too, and the message names the JSON kind: integer for 10, floating point
  // for 2.5.
  EXPECT_EQ(decode.text("x").error(),
            "invalid args `x` for command `start_capture`: invalid type: integer `10`, expected a "
            "string");
  EXPECT_EQ(decode.text("y").error(),
            "invalid args `y` for command `start_capture`: invalid type: floating point `2.5`, "
            "expected a string");
  EXPECT_EQ(decode.optional_number("email").error(),
            "invalid args `email` for command `start_capture`: invalid type: string \"a@b.c\", "
            "expected f64");
  EXPECT_EQ(
      decode.text("dpr").error(),
      "invalid args `dpr` for command `start_capture`: invalid type: null, expected a string");
}

}  // namespace
}  // namespace tovalin
