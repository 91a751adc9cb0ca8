/*
 * Pins down service_error_message, which returns a message only when the whole body is a single
 * JSON object whose top-level error member is a string, and returns nothing for any other body.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "upload/error_reply.h"

namespace tovalin::upload {
namespace {

TEST(ServiceErrorMessage, OnlyAStringErrorOfTheOutermostObject) {
  struct Case {
    std::string body;
    std::optional<std::string> message;
  };
  // Nested error members are ignored. A repeated key takes its last value, but any non-string
  // occurrence voids the result. Surrounding whitespace is allowed, but trailing text, a truncated
  // body or an invalid UTF-8 byte is not. Markup is kept as it is and escaped quotes come back
  // decoded.
  for (const auto& c : std::vector<Case>{
           {R"({"error":"Invalid e-mail or password"})", "Invalid e-mail or password"},
           {R"(  {"code":7,"error":"x","detail":{"error":"inner"}}  )", "x"},
           {R"({"error":""})", ""},
           {R"({"error":"<b>markup</b> & \"quotes\""})", "<b>markup</b> & \"quotes\""},
           {R"({"error":"a","error":"b"})", "b"},
           {R"({"error":"a","error":1})", std::nullopt},
           {R"({"error":5})", std::nullopt},
           {R"({"error":null})", std::nullopt},
           {R"({"error":["x"]})", std::nullopt},
           {R"({"error":{"message":"x"}})", std::nullopt},
           {R"({"detail":{"error":"inner"}})", std::nullopt},
           {R"({})", std::nullopt},
           {R"(["error","x"])", std::nullopt},
           {R"("error")", std::nullopt},
           {"42", std::nullopt},
           {"", std::nullopt},
           {"   ", std::nullopt},
           {"<html>Bad Gateway</html>", std::nullopt},
           {R"({"error":"x"} trailing)", std::nullopt},
           {R"({"error":"x")", std::nullopt},
           {"{\"error\":\"\xff\"}", std::nullopt},
       }) {
    EXPECT_EQ(service_error_message(c.body), c.message) << c.body;
  }
}

TEST(ServiceErrorMessage, HugeAndDeepBodiesCostNoTree) {
  // A million levels of nesting in another member, five million open braces and a 16 MiB message
  // must all still give the right answer.
  std::string deep =
      R"({"error":"deep","x":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
  EXPECT_EQ(service_error_message(deep), "deep");
  EXPECT_EQ(service_error_message(std::string(5'000'000, '{')), std::nullopt);
  std::string long_message(16 << 20, 'e');
  EXPECT_EQ(service_error_message(R"({"error":")" + long_message + R"("})"), long_message);
}

}  // namespace
}  // namespace tovalin::upload
