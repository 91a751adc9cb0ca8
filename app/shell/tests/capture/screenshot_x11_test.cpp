// Region screenshots of the X screen (Xvfb with a compositing manager): our own tool, and
// ffmpeg's x11grab when the tool cannot be used.
#include <gtest/gtest.h>

#include <filesystem>

#include "capture/screenshot.h"
#include "support/fake_app.h"
#include "support/foreign_window.h"
#include "support/test_env.h"
#include "support/x_test_window.h"

namespace tovalin::capture {
namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};

Rgb pixel(const std::string& frame, int width, int x, int y) {
  auto at = static_cast<std::size_t>(y * width + x) * 3;
  return {static_cast<unsigned char>(frame[at]), static_cast<unsigned char>(frame[at + 1]),
          static_cast<unsigned char>(frame[at + 2])};
}

void expect_colour(Rgb got, std::uint32_t want, const char* where) {
  EXPECT_NEAR(got.r, int(want >> 16 & 0xff), 8) << where;
  EXPECT_NEAR(got.g, int(want >> 8 & 0xff), 8) << where;
  EXPECT_NEAR(got.b, int(want & 0xff), 8) << where;
}

class X11Screenshot : public ::testing::Test {
 protected:
  X11Screenshot() : tmp_("TMPDIR", dir_.path().string()) { app_.add_window("overlay"); }
  ~X11Screenshot() override { EXPECT_TRUE(testing::no_children_within(2)); }

  // Shoots the pattern window's region and checks its quadrants.
  void shoot_pattern() {
    testing::ForeignWindow pattern(200, 150, 320, 240, "pattern");
    auto png = take_screenshot(app_, 200, 150, 320, 240);
    ASSERT_TRUE(png) << png.error();
    EXPECT_TRUE(png->filename().string().starts_with("tovalin-shot-"));
    EXPECT_GT(fs::file_size(*png), 1024u);
    auto frames = testing::decode_frames(png->string(), 320, 240);
    ASSERT_EQ(frames.size(), 1u);
    expect_colour(pixel(frames[0], 320, 10, 10), testing::kPatternRed, "top left");
    expect_colour(pixel(frames[0], 320, 250, 10), testing::kPatternGreen, "top right");
    expect_colour(pixel(frames[0], 320, 10, 230), testing::kPatternBlue, "bottom left");
    fs::remove(*png);
  }

  testing::TempDir dir_;
  testing::ScopedEnv tmp_;
  testing::FakeApp app_;
};

TEST_F(X11Screenshot, OurToolShootsTheRegion) {
  testing::ScopedEnv tool("TOVALIN_SCREENCAPTURE", TOVALIN_SCREENCAPTURE_TOOL);
  shoot_pattern();
}

TEST_F(X11Screenshot, FfmpegShootsTheRegionWhenTheToolCannot) {
  testing::ScopedEnv tool("TOVALIN_SCREENCAPTURE", (dir_.path() / "missing").string());
  shoot_pattern();
}

TEST_F(X11Screenshot, TheShotIsItsOwnersOnlyFromEitherTool) {
  testing::ScopedUmask usual(022);  // one that lets every user read what is made with 0666
  testing::ForeignWindow pattern(200, 150, 320, 240, "pattern");
  for (const std::string tool : {TOVALIN_SCREENCAPTURE_TOOL, (dir_.path() / "missing").c_str()}) {
    SCOPED_TRACE(tool);
    testing::ScopedEnv chosen("TOVALIN_SCREENCAPTURE", tool);
    auto png = take_screenshot(app_, 200, 150, 320, 240);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(testing::file_mode(*png), 0600);
    EXPECT_GT(fs::file_size(*png), 1024u);
    fs::remove(*png);
  }
}

TEST_F(X11Screenshot, OurToolKeepsThePartOnTheScreenAndRefusesWhatIsOffIt) {
  auto png = dir_.path() / "edge.png";
  struct Case {
    const char* region;
    int status;
    int width, height;
  };
  const Case cases[] = {
      {"1800,1000,240,160", 0, 120, 80},
      {"-20,-10,100,50", 0, 80, 40},
      {"1920,0,10,10", 2, 0, 0},
      {"1,2,0,5", 1, 0, 0},
      {"1,2,x,5", 1, 0, 0},
  };
  for (const auto& c : cases) {
    fs::remove(png);
    auto run = Child::spawn(Command{TOVALIN_SCREENCAPTURE_TOOL,
                                    {"-R", c.region, "-x", png.string()},
                                    Stdio::Null,
                                    Stdio::Null,
                                    Stdio::Null});
    ASSERT_TRUE(run);
    auto status = run->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code(), c.status) << c.region;
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(png)) << c.region;
      continue;
    }
    EXPECT_EQ(testing::decode_frames(png.string(), c.width, c.height).size(), 1u) << c.region;
  }
}

}  // namespace
}  // namespace tovalin::capture
