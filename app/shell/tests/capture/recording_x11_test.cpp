// Real recordings of the X screen (Xvfb with a compositing manager) through real ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "capture/recording.h"
#include "capture/stopping.h"
#include "platform/x11/screen_capture_x11.h"
#include "support/fake_shell.h"
#include "support/foreign_window.h"
#include "support/test_env.h"
#include "support/x_test_window.h"

namespace tovalin::capture {
namespace {

using namespace std::chrono_literals;

struct Rgb {
  int r, g, b;
};

Rgb pixel(const std::string& frame, int width, int x, int y) {
  auto at = (static_cast<std::size_t>(y) * width + x) * 3;
  return {static_cast<unsigned char>(frame[at]), static_cast<unsigned char>(frame[at + 1]),
          static_cast<unsigned char>(frame[at + 2])};
}

bool near(Rgb a, std::uint32_t rgb, int tolerance = 40) {
  return std::abs(a.r - int(rgb >> 16 & 0xff)) <= tolerance &&
         std::abs(a.g - int(rgb >> 8 & 0xff)) <= tolerance &&
         std::abs(a.b - int(rgb & 0xff)) <= tolerance;
}

class X11Recording : public ::testing::Test {
 protected:
  X11Recording() { app_.state().manage(platform::x11::make_screen_capture()); }
  ~X11Recording() override {
    for (const auto& file : files_) std::filesystem::remove(file);
    EXPECT_TRUE(testing::no_children_within(2)) << "a child process outlived the test";
  }

  // Records the region for about `length`; returns the delivered files and the time recorded.
  RecordingFiles record(int x, int y, int w, int h, std::chrono::milliseconds length,
                        const std::string& format = "mp4", bool show_cursor = false,
                        const std::string& audio = "", double* seconds = nullptr) {
    auto status = start_recording(app_, x, y, w, h, 30, audio, 50, show_cursor);
    EXPECT_TRUE(status) << status.error();
    auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(length);
    halt_capture();
    if (seconds)
      *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    auto files = stop_recording(app_, format);
    EXPECT_TRUE(files) << files.error();
    files_.push_back(files->primary);
    if (files->secondary) files_.push_back(*files->secondary);
    return *files;
  }

  testing::ScriptedApp app_;
  std::vector<std::filesystem::path> files_;
};

TEST_F(X11Recording, RecordsAWindowsChangingPatternAtTheFrameRate) {
  testing::ForeignWindow foreign(200, 200, 320, 240, "Pattern");
  double seconds = 0;
  auto files = record(200, 200, 320, 240, 2000ms, "mp4", false, "", &seconds);
  auto streams = nlohmann::json::parse(testing::probe_streams(files.primary.string()))["streams"];
  ASSERT_EQ(streams.size(), 1u) << streams.dump();
  ASSERT_TRUE(streams[0]["nb_read_frames"].is_string()) << streams.dump();
  EXPECT_EQ(streams[0]["width"], 320);
  EXPECT_EQ(streams[0]["height"], 240);
  int frames = std::stoi(streams[0]["nb_read_frames"].get<std::string>());
  EXPECT_NEAR(frames, 30 * seconds, 5) << "recorded for " << seconds << " s";

  auto decoded = testing::decode_frames(files.primary.string(), 320, 240);
  ASSERT_EQ(static_cast<int>(decoded.size()), frames);
  std::set<int> greys;
  for (const auto& frame : decoded) {
    EXPECT_TRUE(near(pixel(frame, 320, 80, 60), testing::kPatternRed));
    EXPECT_TRUE(near(pixel(frame, 320, 240, 60), testing::kPatternGreen));
    EXPECT_TRUE(near(pixel(frame, 320, 80, 180), testing::kPatternBlue));
    auto grey = pixel(frame, 320, 240, 180);
    for (int level : testing::kPatternGreys) {
      if (near(grey, level << 16 | level << 8 | level, 12)) greys.insert(level);
    }
  }
  EXPECT_GE(greys.size(), 6u) << "the changing quadrant must change from frame to frame";
}

}  // namespace
}  // namespace tovalin::capture
