// Region screenshots of the X screen (Xvfb with a compositing manager): our own tool, and
// ffmpeg's x11grab when the tool cannot be used.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "capture/screenshot.h"
#include "platform/linux/desktop.h"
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

// Runs our tool on `region` ("x,y,w,h") into `png`; answers its exit status.
int run_tool(const std::string& region, const fs::path& png) {
  auto run = Child::spawn(Command{TOVALIN_SCREENCAPTURE_TOOL,
                                  {"-R", region, "-x", png.string()},
                                  Stdio::Null,
                                  Stdio::Null,
                                  Stdio::Null});
  if (!run) return -1;
  auto status = run->wait();
  return status && status->code() ? *status->code() : -1;
}

std::string region_text(int x, int y, int width, int height) {
  return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
         std::to_string(height);
}

// How many pixels of two RGB images differ.
std::size_t differing_pixels(const std::string& got, const std::string& want) {
  if (got.size() != want.size()) return std::max(got.size(), want.size()) / 3;
  std::size_t count = 0;
  for (std::size_t at = 0; at < got.size(); at += 3) {
    count += got.compare(at, 3, want, at, 3) != 0;
  }
  return count;
}

// Whether the PNG file is whole by the strictest reading: every chunk's CRC, and an image-data
// stream that zlib inflates, check value included, to the filtered rows of an 8-bit RGB image of
// the size. (ffmpeg, which decodes the pixels, checks neither.)
bool png_is_intact(const fs::path& path, int width, int height) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  auto u32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  std::string stream;
  bool ended = false;
  for (std::size_t at = 8; !ended;) {
    if (at + 12 > bytes.size()) return false;
    std::uint32_t length = u32(at);
    if (at + 12 + length > bytes.size()) return false;
    auto type = bytes.substr(at + 4, 4);
    auto crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), length + 4);
    if (crc != u32(at + 8 + length)) return false;
    if (type == "IDAT") stream += bytes.substr(at + 8, length);
    ended = type == "IEND";
    at += 12 + length;
  }
  std::string rows(std::size_t(height) * (1 + std::size_t(width) * 3) + 1, '\0');
  uLongf size = rows.size();
  return uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                    reinterpret_cast<const Bytef*>(stream.data()), stream.size()) == Z_OK &&
         size == rows.size() - 1;
}

class X11Screenshot : public ::testing::Test {
 protected:
  X11Screenshot() : tmp_("TMPDIR", dir_.path().string()) { app_.add_window("overlay"); }
  ~X11Screenshot() override { EXPECT_TRUE(testing::no_children_within(2)); }

  // Shoots the pattern window's region and checks its quadrants.
  void shoot_pattern() {
    testing::ForeignWindow pattern(200, 150, 320, 240, "pattern");
    auto png = take_screenshot(app_, *devices_, *launcher_, 200, 150, 320, 240);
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
  std::unique_ptr<platform::CaptureDevices> devices_ = platform::linux_os::make_capture_devices();
  std::unique_ptr<platform::ProcessLauncher> launcher_ =
      platform::linux_os::make_process_launcher();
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
    auto png = take_screenshot(app_, *devices_, *launcher_, 200, 150, 320, 240);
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
    EXPECT_EQ(run_tool(c.region, png), c.status) << c.region;
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(png)) << c.region;
      continue;
    }
    EXPECT_EQ(testing::decode_frames(png.string(), c.width, c.height).size(), 1u) << c.region;
  }
}

// A busy screen, shot whole and in parts of every shape: the PNG decodes to exactly the pixels
// that the X server holds, whether the tool packs it in one piece or in bands of rows.
TEST_F(X11Screenshot, OurToolsPngHoldsExactlyTheScreensPixels) {
  testing::ForeignWindow desktop(0, 0, 1920, 1080, "detailed", "detailed");
  struct Case {
    int x, y, width, height;
  };
  const Case cases[] = {
      {0, 0, 2, 2}, {700, 300, 1, 1}, {5, 7, 16, 16}, {37, 11, 1001, 777}, {0, 0, 1920, 1080},
  };
  auto png = dir_.path() / "shot.png";
  for (const auto& c : cases) {
    auto region = region_text(c.x, c.y, c.width, c.height);
    fs::remove(png);
    ASSERT_EQ(run_tool(region, png), 0) << region;
    EXPECT_TRUE(png_is_intact(png, c.width, c.height)) << region;
    auto frames = testing::decode_frames(png.string(), c.width, c.height);
    ASSERT_EQ(frames.size(), 1u) << region;
    EXPECT_EQ(differing_pixels(frames[0], testing::screen_rgb(c.x, c.y, c.width, c.height)), 0u)
        << region;
  }
}

// The pattern's right edge bar changes its grey in one request every 100 ms: every shot holds one
// grey of it from top to bottom, never parts of two.
TEST_F(X11Screenshot, OurToolsShotOfAChangingScreenIsOneMomentOfIt) {
  testing::ForeignWindow pattern(0, 0, 1920, 1080, "pattern");
  auto png = dir_.path() / "shot.png";
  for (int shot = 0; shot < 12; ++shot) {
    fs::remove(png);
    ASSERT_EQ(run_tool("0,0,1920,1080", png), 0);
    auto frames = testing::decode_frames(png.string(), 1920, 1080);
    ASSERT_EQ(frames.size(), 1u);
    auto top = pixel(frames[0], 1920, 1910, 0);
    for (int y = 0; y < 1080; y += 7) {
      auto here = pixel(frames[0], 1920, 1910, y);
      ASSERT_EQ(std::tie(here.r, here.g, here.b), std::tie(top.r, top.g, top.b))
          << "shot " << shot << ", row " << y;
    }
  }
}

// A disk that takes no more bytes, small and large images: status 3 and the tool's reason.
TEST_F(X11Screenshot, OurToolReportsAFullDisk) {
  testing::ForeignWindow desktop(0, 0, 1920, 1080, "detailed", "detailed");
  for (const char* region : {"0,0,2,2", "0,0,1920,1080"}) {
    EXPECT_EQ(run_tool(region, "/dev/full"), 3) << region;
  }
}

// The whole of a 3840 x 2160 screen (its own desktop, see the build's test list).
TEST(X11ScreenshotLarge, OurToolsPngOfTheWholeScreenHoldsItsPixels) {
  testing::TempDir dir;
  {
    testing::ForeignWindow desktop(0, 0, 3840, 2160, "detailed", "detailed");
    auto png = dir.path() / "shot.png";
    ASSERT_EQ(run_tool("0,0,3840,2160", png), 0);
    EXPECT_TRUE(png_is_intact(png, 3840, 2160));
    auto frames = testing::decode_frames(png.string(), 3840, 2160);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(differing_pixels(frames[0], testing::screen_rgb(0, 0, 3840, 2160)), 0u);
  }
  EXPECT_TRUE(testing::no_children_within(2));
}

}  // namespace
}  // namespace tovalin::capture
