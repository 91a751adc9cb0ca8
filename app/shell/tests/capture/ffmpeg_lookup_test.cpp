/*
 * Tests find_ffmpeg's order. An executable ffmpeg on PATH comes first, then any file named ffmpeg
 * in the resources' binaries folder, then the given build folder. A resource directory error fails
 * at once, and finding none fails with an install hint. find_on_search_path is also checked to
 * walk PATH in order.
 */
#include "capture/ffmpeg_lookup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_app.h"
#include "support/test_env.h"

namespace tovalin::capture {
namespace {

namespace fs = std::filesystem;

class FfmpegLookup : public ::testing::Test {
 protected:
  // PATH holds only the temporary "path" folder, so an ffmpeg installed on the machine is never
  // found.
  FfmpegLookup() : path_env_("PATH", (dir_.path() / "path").string()) {
    for (auto sub : {"path", "resources/binaries", "build"})
      fs::create_directories(dir_.path() / sub);
    app_.resources = dir_.path() / "resources";
  }
  fs::path place(const std::string& where, bool executable = true) {
    auto file = dir_.path() / where / "ffmpeg";
    std::ofstream(file) << "#!/bin/sh\n";
    // Without owner_all the new file has no execute bit, which is how the tests make an ffmpeg
    // that cannot run.
    if (executable) fs::permissions(file, fs::perms::owner_all);
    return file;
  }
  Result<fs::path> lookup() { return find_ffmpeg(app_, dir_.path() / "build"); }

  testing::TempDir dir_;
  testing::ScopedEnv path_env_;
  testing::FakeApp app_;
};

TEST_F(FfmpegLookup, TakesTheSearchPathFirst) {
  auto on_path = place("path");
  place("resources/binaries");
  place("build");
  EXPECT_EQ(lookup(), on_path);
}

TEST_F(FfmpegLookup, SkipsAFileOnTheSearchPathThatCannotRun) {
  place("path", false);
  auto bundled = place("resources/binaries");
  EXPECT_EQ(lookup(), bundled);
}

TEST_F(FfmpegLookup, TakesAnyEntryInTheResourceBinariesThenTheBuildFolder) {
  auto bundled = place("resources/binaries", false);
  place("build");
  // The non-executable bundled file still wins over the build folder.
  EXPECT_EQ(lookup(), bundled) << "nothing checks that the bundled file is executable";
  fs::remove(bundled);
  EXPECT_EQ(lookup(), dir_.path() / "build" / "ffmpeg");
}

TEST_F(FfmpegLookup, FailsAtOnceWhenTheResourceDirectoryIsUnavailable) {
  place("build");
  app_.resources = fail("no bundle");
  // The build folder's ffmpeg is never reached once the resource directory fails.
  EXPECT_EQ(lookup(), fail("resource dir error: no bundle"));
}

TEST_F(FfmpegLookup, FailsWhenNoPlaceHoldsIt) {
  EXPECT_EQ(lookup(),
            fail("FFmpeg not found. Install ffmpeg or place it in the binaries directory."));
}

TEST(SearchPath, FindsTheFirstExecutableInPathOrder) {
  testing::TempDir dir;
  for (auto sub : {"a", "b"}) fs::create_directories(dir.path() / sub);
  testing::write_script(dir.path() / "b" / "tool", "");
  // "a" holds no tool, so the search must go on to "b"; a name found in no folder gives nullopt.
  testing::ScopedEnv path("PATH", (dir.path() / "a").string() + ":" + (dir.path() / "b").string());
  EXPECT_EQ(find_on_search_path("tool"), dir.path() / "b" / "tool");
  EXPECT_EQ(find_on_search_path("missing"), std::nullopt);
}

}  // namespace
}  // namespace tovalin::capture
