/*
 * Checks the configuration that generate_context builds, and the version and config parsers it
 * relies on. The first test compares each window with a table row, deriving three flags from two
 * columns instead of listing them. The second feeds parse_semantic_version and parse_app_config
 * inputs that must be rejected. The third walks a list in ascending precedence so that each
 * neighbouring pair checks both < and >, and confirms that build metadata plays no part in
 * comparison.
 */
#include <gtest/gtest.h>

#include "main/startup.h"

namespace tovalin::shell {
namespace {

TEST(AppConfig, BuiltConfiguration) {
  const AppConfig config = generate_context().config;
  EXPECT_EQ(config.product_name, "Tovalin");
  EXPECT_EQ(config.version, (SemanticVersion{0, 7, 1, "0.7.1"}));
  EXPECT_EQ(config.version.text, "0.7.1");

  struct Row {
    const char* label;
    const char* url;
    const char* title;
    std::uint32_t width, height;
    bool visible, transparent, decorations, resizable, on_top;
  };
  const Row rows[] = {
      {"main", "index.html", "Tovalin", 480, 680, true, false, true, false, false},
      {"overlay", "src/overlay.html", "Capture Overlay", 800, 600, false, true, false, false, true},
      {"progress", "src/progress.html", "Uploading...", 320, 120, false, false, true, true, false},
      {"recording", "src/recording.html", "Recording", 200, 52, false, true, false, false, true},
      {"region-border", "src/region-border.html", "Region Border", 800, 600, false, true, false,
       false, true},
  };
  // ASSERT rather than EXPECT: the loop indexes config.windows by the table's positions, so a
  // shorter list would be read out of range.
  ASSERT_EQ(config.windows.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& w = config.windows[i];
    const auto& r = rows[i];
    EXPECT_EQ(w.label, r.label);
    EXPECT_EQ(w.url, r.url) << r.label;
    EXPECT_EQ(w.title, r.title) << r.label;
    EXPECT_EQ(w.width, r.width) << r.label;
    EXPECT_EQ(w.height, r.height) << r.label;
    EXPECT_EQ(w.visible, r.visible) << r.label;
    EXPECT_EQ(w.transparent, r.transparent) << r.label;
    EXPECT_EQ(w.decorations, r.decorations) << r.label;
    EXPECT_EQ(w.resizable, r.resizable) << r.label;
    // One column drives two fields here, and shadow is the inverse of transparent; for example the
    // overlay row (transparent, on_top) expects no shadow, always_on_top and skip_taskbar.
    EXPECT_EQ(w.always_on_top, r.on_top) << r.label;
    EXPECT_EQ(w.skip_taskbar, r.on_top) << r.label;
    EXPECT_EQ(w.shadow, !r.transparent) << r.label;
  }
  // Only the windows at index 0 (main) and 2 (progress) are checked for centring; the other
  // windows' center flag is not asserted either way.
  EXPECT_TRUE(config.windows[0].center);
  EXPECT_TRUE(config.windows[2].center);

  // at() throws when the plugin or key is absent, which gtest reports as a failure of the test.
  const auto& updater = config.plugins.at("updater");
  const std::string endpoint = updater.at("endpoints").at(0);
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/updates/latest.json"));
  // The key is checked only by its length of 152 characters, not by its content.
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(config.plugins.at("fs").at("requireLiteralLeadingDot"), false);
  EXPECT_EQ(config.plugins.at("shell").at("open"), true);
  EXPECT_FALSE(config.default_service_url.empty());
}

TEST(AppConfig, VersionsAndBadFiles) {
  EXPECT_TRUE(parse_semantic_version("10.0.3-beta.1"));
  EXPECT_LT(*parse_semantic_version("0.7.1"), *parse_semantic_version("0.10.0"));
  // Each entry breaks one rule: a missing or extra part, a leading zero in a number or a numeric
  // prerelease identifier, a prefix or surrounding space, an empty prerelease or build part, an
  // empty dot-separated identifier, a character outside letters, digits and hyphen (non-ASCII
  // bytes included), a sign, or a major of 2^64, one past the largest 64-bit unsigned value.
  for (const char* bad :
       {"0.7", "0.07.1", "a.b.c", "1.2.3.4", "", "v1.0.0", " 1.0.0", "1.0.0 ", "1.0.0-", "1.0.0+",
        "1.0.0-01", "1.0.0-a..b", "1.0.0+a..b", "1.0.0-a_b", "1.0.0-\xce\xb2", "-1.0.0", "1.-0.0",
        "+1.0.0", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
  // Rejected: a root that is not an object, an unparsable or two-part version, a window without a
  // label, and a field of the wrong type.
  EXPECT_FALSE(parse_app_config("[]"));
  EXPECT_FALSE(parse_app_config(R"({"version": "x"})"));
  EXPECT_FALSE(parse_app_config(R"({"version": "1.0"})"));
  EXPECT_FALSE(parse_app_config(R"({"version": "1.0.0", "app": {"windows": [{"title": "t"}]}})"));
  EXPECT_FALSE(parse_app_config(
      R"({"version": "1.0.0", "app": {"windows": [{"label": "a", "width": "wide"}]}})"));
}

// The list follows precedence: a prerelease sorts below its release, numeric identifiers compare
// as numbers (beta.2 < beta.11) and below alphanumeric ones, alphanumeric ones compare by ASCII (A
// < a), and a longer identifier list wins when the shorter one is its prefix (alpha < alpha.1).
TEST(AppConfig, VersionsOrderByPrecedence) {
  // Each lower than the next.
  const char* ascending[] = {"0.7.0",
                             "0.7.1-alpha",
                             "0.7.1-alpha.1",
                             "0.7.1-alpha.beta",
                             "0.7.1-beta",
                             "0.7.1-beta.2",
                             "0.7.1-beta.11",
                             "0.7.1-rc.1",
                             "0.7.1",
                             "0.7.2",
                             "0.7.10",
                             "0.8.0-0",
                             "0.8.0-9",
                             "0.8.0-10",
                             "0.8.0-A",
                             "0.8.0-a",
                             "0.8.0",
                             "1.0.0",
                             "2.0.0",
                             "10.0.0",
                             "18446744073709551615.0.0"};
  // Only neighbours are compared; checking both operators on each pair keeps < and > from
  // disagreeing.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = parse_semantic_version(ascending[i]);
    auto higher = parse_semantic_version(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*higher, *lower) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(*parse_semantic_version("0.7.1+build.5"), *parse_semantic_version("0.7.1"))
      << "build metadata does not count";
  EXPECT_EQ(*parse_semantic_version("1.0.0-rc.1+a"), *parse_semantic_version("1.0.0-rc.1+b"));
  // A prerelease splits only at dots, hyphens inside an identifier are kept, and everything after
  // + is dropped.
  EXPECT_EQ(parse_semantic_version("1.0.0-x-y.7+z-w")->prerelease,
            (std::vector<std::string>{"x-y", "7"}));
}

}  // namespace
}  // namespace tovalin::shell
