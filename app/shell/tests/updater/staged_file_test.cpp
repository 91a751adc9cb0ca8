// The new program is written beside the old one and takes its place in one rename.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "minisign_tool.h"
#include "support/test_env.h"
#include "updater/staged_file.h"

namespace tovalin::updater {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Sorting makes the result independent of the directory iterator's order, so it can be compared
// with ElementsAre.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Views the characters as bytes without copying. The span is valid only while the text's storage
// lives, which holds for the string literals passed here.
std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(StagedFile, ReplacesTheTargetOnlyOnCommit) {
  testing::TempDir dir;
  const auto target = dir.path() / "tovalin";
  testing::write_text(target, "old");
  // Mode 0750 is checked again after the commit to show that the replacement keeps the target's
  // permissions.
  fs::permissions(target, fs::perms(0750));
  // A process that has the old file open (as the running program has) keeps reading it whole.
  std::ifstream running(target, std::ios::binary);

  auto staged = StagedFile::create_beside(target);
  ASSERT_TRUE(staged) << staged.error();
  // The staged file sits in the target's own folder, so the commit's rename stays inside that
  // folder.
  EXPECT_EQ(staged->path().parent_path(), dir.path());
  ASSERT_TRUE(staged->write(bytes_of("new ")));
  ASSERT_TRUE(staged->write(bytes_of("program")));
  EXPECT_EQ(testing::file_text(target), "old") << "the target is untouched until the commit";
  // The folder holds the untouched target and the staged file.
  EXPECT_EQ(names_in(dir.path()).size(), 2u);

  ASSERT_TRUE(staged->commit());
  EXPECT_EQ(testing::file_text(target), "new program");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0750));
  EXPECT_THAT(names_in(dir.path()), ElementsAre("tovalin"));
  // The stream opened before the commit still yields the old bytes, because the rename replaced
  // the name and not the file the stream holds.
  std::string seen((std::istreambuf_iterator<char>(running)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "old");
}

TEST(StagedFile, DroppedBeforeCommitLeavesNothing) {
  testing::TempDir dir;
  const auto target = dir.path() / "tovalin";
  testing::write_text(target, "old");
  {
    auto staged = StagedFile::create_beside(target);
    ASSERT_TRUE(staged);
    ASSERT_TRUE(staged->write(bytes_of("half of the new")));
    // Both the moved-from and the moved-to object are destroyed at the closing brace. Afterwards
    // only the target remains, with its old content.
    auto moved = std::move(*staged);
    EXPECT_TRUE(fs::exists(moved.path()));
  }
  EXPECT_THAT(names_in(dir.path()), ElementsAre("tovalin"));
  EXPECT_EQ(testing::file_text(target), "old");
}

TEST(StagedFile, NeedsAnExistingTarget) {
  testing::TempDir dir;
  auto staged = StagedFile::create_beside(dir.path() / "missing");
  ASSERT_FALSE(staged);
  // The error names the path and the system's message. The empty folder afterwards shows that a
  // failed create stages nothing.
  EXPECT_THAT(staged.error(), HasSubstr("cannot read " + (dir.path() / "missing").string() +
                                        ": No such file or directory"));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace tovalin::updater
