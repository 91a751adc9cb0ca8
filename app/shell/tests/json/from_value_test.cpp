/*
 * Checks read_from_value, which reads a record from an already parsed nlohmann::json value. The
 * object form and the array form give the same Sample; the array form lists fields in declaration
 * order, with null for the absent optional. Each refusal carries the reader's message without the
 * line and column that the text reader appends.
 */
#include <gtest/gtest.h>

#include "json/from_value.h"
#include "sample_records.h"

namespace tovalin::json {
namespace {

using testing::Sample;

TEST(ReadFromValue, ReadsBothFormsAndGivesMessagesWithoutPosition) {
  auto object = nlohmann::json::parse(R"({"text":"t","small":1,"big":2,"flag":true,"items":[]})");
  auto array = nlohmann::json::parse(R"(["t",null,1,2,true,[]])");
  Sample expected{"t", std::nullopt, 1, 2, true, {}};
  EXPECT_EQ(read_from_value<Sample>(object), expected);
  EXPECT_EQ(read_from_value<Sample>(array), expected);

  struct Case {
    nlohmann::json value;
    std::string message;
  };
  // with and without copy the valid object and change one member, so each case below has exactly
  // one fault.
  auto with = [&](const char* key, nlohmann::json value) {
    auto changed = object;
    changed[key] = std::move(value);
    return changed;
  };
  auto without = [&](const char* key) {
    auto changed = object;
    changed.erase(key);
    return changed;
  };
  std::vector<Case> cases = {
      {without("small"), "missing field `small`"},
      {with("small", 30.5), "invalid type: floating point `30.5`, expected u32"},
      {with("small", -1), "invalid value: integer `-1`, expected u32"},
      {with("text", nullptr), "invalid type: null, expected a string"},
      {with("flag", "yes"), "invalid type: string \"yes\", expected a boolean"},
      {nlohmann::json("x"), "invalid type: string \"x\", expected struct Sample"},
      {nlohmann::json::array({"t"}), "invalid length 1, expected struct Sample with 6 elements"},
  };
  // For u32, a negative integer is an invalid value while a fraction is an invalid type; every
  // message must match exactly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto read = read_from_value<Sample>(c.value);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.message);
  }
}

}  // namespace
}  // namespace tovalin::json
