// The update description reader and the endpoint's placeholders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include <fmt/format.h>
#include "minisign_tool.h"
#include "support/test_env.h"

#include "updater/update_description.h"

namespace tovalin::updater {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// The running version every description is compared against. Dereferencing relies on the literal
// parsing.
const SemanticVersion current = *parse_semantic_version("0.7.1");

// Signs one package once per suite and builds a fresh description around that signature for each
// test.
class UpdateDescriptionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The key, the package and its signature share one temporary folder that is kept for the whole
    // suite. The key is made and the package signed once, not per test.
    dir_.emplace();
    testing::MinisignKey key(dir_->path(), "key");
    testing::write_text(dir_->path() / "package", "new program");
    // The description's signature field carries the minisig file's text encoded as Base64.
    signature_ = testing::base64(key.sign(dir_->path() / "package"));
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // Only linux-x86_64 has a complete entry, and linux-aarch64 lacks a signature. The tests read
  // the x86_64 entry, so gaps in another platform's entry do not cause a refusal.
  static json description() {
    return {{"version", "0.8.0"},
            {"notes", "Faster uploads"},
            {"pub_date", "2026-12-01T09:00:00Z"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", "https://updates.example.test/tovalin-0.8.0"}, {"signature", signature_}}},
              {"linux-aarch64", {{"url", "https://updates.example.test/arm"}}}}}};
  }

  static inline std::optional<testing::TempDir> dir_;
  static inline std::string signature_;
};

TEST_F(UpdateDescriptionTest, ReadsANewerVersionWithItsPackage) {
  auto read = read_update_description(description().dump(), "linux-x86_64", current);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->version.text, "0.8.0");
  EXPECT_EQ(read->notes, "Faster uploads");
  EXPECT_EQ(read->pub_date, "2026-12-01T09:00:00Z");
  ASSERT_TRUE(read->package);
  EXPECT_EQ(read->package->url, "https://updates.example.test/tovalin-0.8.0");
  // The trusted comment "ok" is MinisignKey::sign's default.
  EXPECT_EQ(read->package->signature.trusted_comment, "ok");

  // Optional fields may be absent or null, and unknown keys are ignored.
  json bare = description();
  bare.erase("notes");
  bare["pub_date"] = nullptr;
  bare["unknown"] = {1, 2};
  read = read_update_description(bare.dump(), "linux-x86_64", current);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->notes, std::nullopt);
  EXPECT_EQ(read->pub_date, std::nullopt);
}

TEST_F(UpdateDescriptionTest, AVersionThatIsNotNewerNeedsNoPackage) {
  // Equal, older, a pre-release of the same version (which ranks lower) and build metadata (which
  // does not change the order) all give a result without a package. None of these descriptions has
  // platforms, so platforms are needed only for a newer version.
  for (const char* version : {"0.7.1", "0.7.0", "0.7.1-rc.1", "0.7.1+rebuilt", "0.1.99"}) {
    json old = {{"version", version}};
    auto read = read_update_description(old.dump(), "linux-x86_64", current);
    ASSERT_TRUE(read) << version << ": " << read.error();
    EXPECT_EQ(read->package, std::nullopt) << version;
  }
}

TEST_F(UpdateDescriptionTest, MalformedDescriptionsAreRefused) {
  // Each body is the valid description with one change applied, so each case fails for a single
  // reason.
  auto with = [](auto change) {
    json changed = description();
    change(changed);
    return changed.dump();
  };
  // JSON pointer to our platform's entry, used to edit that entry in place.
  const auto ours = "/platforms/linux-x86_64"_json_pointer;
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  } cases[] = {
      {"not JSON", "{\"version\": ", "it is not JSON"},
      {"empty", "", "it is not JSON"},
      {"a list", "[]", "not a JSON object"},
      {"no version", with([](json& d) { d.erase("version"); }), "`version` is missing"},
      {"version a number", with([](json& d) { d["version"] = 8; }), "`version` must be a text"},
      {"version null", with([](json& d) { d["version"] = nullptr; }), "`version` must be a text"},
      {"version not semantic", with([](json& d) { d["version"] = "0.8"; }),
       "`version` is not a semantic version: `0.8`"},
      {"version with a v", with([](json& d) { d["version"] = "v0.8.0"; }),
       "not a semantic version"},
      {"notes a list", with([](json& d) { d["notes"] = json::array(); }), "`notes` must be a text"},
      {"no platforms", with([](json& d) { d.erase("platforms"); }), "`platforms` is missing"},
      {"platforms a list", with([](json& d) { d["platforms"] = json::array(); }),
       "`platforms` must be an object"},
      {"no package for us", with([&](json& d) { d["platforms"].erase("linux-x86_64"); }),
       "it has no package for linux-x86_64"},
      {"package a text", with([&](json& d) { d[ours] = "https://x"; }),
       "`platforms.linux-x86_64` must be an object"},
      {"no url", with([&](json& d) { d[ours].erase("url"); }),
       "`platforms.linux-x86_64.url` is missing"},
      {"url not http", with([&](json& d) { d[ours]["url"] = "file:///usr/bin/tovalin"; }),
       "update addresses must use https"},
      {"url plain http elsewhere",
       with([&](json& d) { d[ours]["url"] = "http://updates.example.test/p"; }),
       "update addresses must use https"},
      {"url a loopback-looking name",
       with([&](json& d) { d[ours]["url"] = "http://127.0.0.1.example.test/p"; }),
       "update addresses must use https"},
      {"url not an address", with([&](json& d) { d[ours]["url"] = "::"; }), "not an address"},
      {"no signature", with([&](json& d) { d[ours].erase("signature"); }),
       "`platforms.linux-x86_64.signature` is missing"},
      {"signature empty", with([&](json& d) { d[ours]["signature"] = ""; }),
       "the update's signature is malformed"},
      {"signature not Base64", with([&](json& d) { d[ours]["signature"] = "%%%"; }),
       "`platforms.linux-x86_64.signature` is not Base64 text"},
      {"signature the raw file",
       with([&](json& d) { d[ours]["signature"] = *decode_base64(signature_); }),
       "is not Base64 text"},
  };
  for (const auto& c : cases) {
    auto read = read_update_description(c.body, "linux-x86_64", current);
    ASSERT_FALSE(read) << c.name;
    EXPECT_THAT(read.error(), HasSubstr(c.error)) << c.name;
    // Only bodies that are well-formed JSON objects fail in validation and carry the "invalid
    // update description" prefix. The truncated text, the empty body and the list are excluded by
    // this test.
    if (c.body.starts_with("{") && json::accept(c.body)) {
      EXPECT_THAT(read.error(), HasSubstr("invalid update description")) << c.name;
    }
  }
}

TEST_F(UpdateDescriptionTest, LoopbackPackagesMayUsePlainHttp) {
  for (const char* url : {"http://127.0.0.1:8123/p", "http://localhost/p", "http://[::1]:9/p",
                          "http://127.3.2.1/p", "HTTPS://updates.example.test/p"}) {
    json changed = description();
    changed["platforms"]["linux-x86_64"]["url"] = url;
    auto read = read_update_description(changed.dump(), "linux-x86_64", current);
    EXPECT_TRUE(read) << url << ": " << (read ? "" : read.error());
  }
}

TEST(UpdateEndpoint, FillsItsPlaceholders) {
  // The platform key is the build's target and arch joined by a hyphen.
  EXPECT_EQ(build_platform(), std::string(build_target()) + "-" + std::string(build_arch()));
  // Every {{target}}, {{arch}} and {{current_version}} is replaced, repeated ones included. On
  // this build the target is linux.
  EXPECT_EQ(
      endpoint_address("https://u.test/{{target}}/{{arch}}/{{current_version}}/"
                       "updates/latest.json?from={{current_version}}",
                       current),
      fmt::format("https://u.test/linux/{}/0.7.1/updates/latest.json?from=0.7.1", build_arch()));
  EXPECT_EQ(endpoint_address("https://u.test/updates/latest.json", current),
            "https://u.test/updates/latest.json");
  // Unknown placeholders and single-brace forms stay as written.
  EXPECT_EQ(endpoint_address("https://u.test/{{unknown}}/{target}", current),
            "https://u.test/{{unknown}}/{target}");
}

}  // namespace
}  // namespace tovalin::updater
