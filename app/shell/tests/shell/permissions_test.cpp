/*
 * Checks the permission sets that generate_context builds: how many commands each window label
 * receives, the allow decision for a table of commands across the two groups of windows, the
 * refusal of pages from elsewhere, and the parsing of label patterns and capability definitions.
 * built_sets keeps a single context for every test.
 */
#include <gtest/gtest.h>

#include "main/startup.h"
#include "shell/permissions.h"

namespace tovalin::shell {
namespace {

// The context is static so the returned reference stays valid after the call.
const PermissionSets& built_sets() {
  static const Context context = generate_context();
  return context.permissions;
}

TEST(PermissionSets, EachWindowGetsExactlyItsSetsCommands) {
  const auto& sets = built_sets();
  for (const char* label : {"main", "overlay"}) {
    // main and overlay share one set of 127 commands; the three indicator windows below share one
    // of 108.
    EXPECT_EQ(sets.commands_for(label).size(), 127u) << label;
  }
  for (const char* label : {"progress", "recording", "region-border"}) {
    EXPECT_EQ(sets.commands_for(label).size(), 108u) << label;
  }
  // An unknown label gets an empty list, not an error.
  EXPECT_TRUE(sets.commands_for("stranger").empty());
}

TEST(PermissionSets, DecisionsOverWindowsAndCommands) {
  const auto& sets = built_sets();
  struct Case {
    const char* command;
    bool interactive;  // granted to main and overlay
    bool indicator;    // granted to progress, recording and region-border
  };
  // Names must match exactly: window hide is granted only to main and overlay, show and close to
  // no window, and "Hide" or a bare program command such as start_capture to none.
  const Case cases[] = {
      {"plugin:event|listen", true, true},
      {"plugin:event|unlisten", true, true},
      {"plugin:event|emit_to", true, true},
      {"plugin:window|hide", true, false},
      {"plugin:window|is_visible", true, true},
      {"plugin:window|scale_factor", true, true},
      {"plugin:window|internal_toggle_maximize", true, true},
      {"plugin:window|show", false, false},
      {"plugin:window|close", false, false},
      {"plugin:window|set_size", false, false},
      {"plugin:window|start_dragging", false, false},
      {"plugin:app|version", true, true},
      {"plugin:menu|set_as_help_menu_for_nsapp", true, true},
      {"plugin:tray|set_icon_with_as_template", true, true},
      {"plugin:webview|internal_toggle_devtools", true, true},
      {"plugin:webview|create_webview", false, false},
      {"plugin:notification|notify", true, true},
      {"plugin:updater|check", true, false},
      {"plugin:updater|download_and_install", true, false},
      {"plugin:process|restart", true, false},
      {"plugin:dialog|message", true, false},
      {"plugin:dialog|ask", false, false},
      {"plugin:fs|read_text_file", true, false},
      {"plugin:fs|write_file", false, false},
      {"plugin:shell|open", true, false},
      {"plugin:shell|execute", false, false},
      {"plugin:clipboard-manager|write_text", false, false},
      {"plugin:global-shortcut|register", false, false},
      {"plugin:global-shortcut|set_listening", true, false},
      {"plugin:window|Hide", false, false},
      {"start_capture", false, false},
  };
  for (const auto& c : cases) {
    for (const char* label : {"main", "overlay"}) {
      EXPECT_EQ(sets.allows(c.command, label, true), c.interactive) << c.command << " " << label;
    }
    for (const char* label : {"progress", "recording", "region-border"}) {
      EXPECT_EQ(sets.allows(c.command, label, true), c.indicator) << c.command << " " << label;
    }
  }
}

TEST(PermissionSets, PagesFromElsewhereAreAdmittedToNothing) {
  // The third argument marks the page as not from the store, which refuses even a command every
  // window holds.
  EXPECT_FALSE(built_sets().allows("plugin:event|listen", "main", false));
}

TEST(PermissionSets, LabelPatternsAndBadDefinitions) {
  // * matches any run of characters and ? matches one; an unclosed bracket and an empty pattern
  // fail to parse.
  auto pattern = LabelPattern::parse("region-*");
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->matches("region-border"));
  EXPECT_FALSE(pattern->matches("main"));
  EXPECT_TRUE(LabelPattern::parse("ma?n")->matches("main"));
  EXPECT_FALSE(LabelPattern::parse("[main"));
  EXPECT_FALSE(LabelPattern::parse(""));

  // Resolving stops at an unknown permission, and the error names both the set and the permission.
  auto unknown = PermissionSets::resolve({{"odd", {"main"}, {"core:teleport:default"}}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "permission set `odd`: unknown permission `core:teleport:default`");
  // windows must be a list; a single string makes the capability invalid.
  EXPECT_FALSE(parse_capability(R"({"identifier": "x", "windows": "main", "permissions": []})"));
}

}  // namespace
}  // namespace tovalin::shell
