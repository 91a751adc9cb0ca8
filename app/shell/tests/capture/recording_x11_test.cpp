// Real recordings of the X screen (Xvfb with a compositing manager) through real ffmpeg.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "capture/device_listing.h"
#include "capture/recording.h"
#include "capture/stopping.h"
#include "platform/linux/desktop.h"
#include "platform/x11/screen_capture_x11.h"
#include "support/fake_app.h"
#include "support/foreign_window.h"
#include "support/pulse_server.h"
#include "support/test_env.h"
#include "support/x_test_window.h"

namespace tovalin::capture {
namespace {

using namespace std::chrono_literals;

struct Rgb {
  int r, g, b;
};

// Frames are packed three bytes per pixel, row after row, so the pixel at (x, y) starts at (y *
// width + x) * 3; for width 320 at (60, 50) that is 48180. Nothing checks the bounds, so x and y
// must lie inside the frame. Each byte is cast to unsigned char so values above 127 do not turn
// negative where char is signed.
Rgb pixel(const std::string& frame, int width, int x, int y) {
  auto at = (static_cast<std::size_t>(y) * width + x) * 3;
  return {static_cast<unsigned char>(frame[at]), static_cast<unsigned char>(frame[at + 1]),
          static_cast<unsigned char>(frame[at + 2])};
}

// Compares each channel with a packed 0xRRGGBB value, inclusive of the tolerance; for example,
// (230, 30, 240) is near 0xff00ff at the default 40.
bool near(Rgb a, std::uint32_t rgb, int tolerance = 40) {
  return std::abs(a.r - int(rgb >> 16 & 0xff)) <= tolerance &&
         std::abs(a.g - int(rgb >> 8 & 0xff)) <= tolerance &&
         std::abs(a.b - int(rgb & 0xff)) <= tolerance;
}

// Deletes every file that record() handed back, then checks that no child process (such as the
// encoder) is left once the bound given to no_children_within has passed.
class X11Recording : public ::testing::Test {
 protected:
  ~X11Recording() override {
    for (const auto& file : files_) std::filesystem::remove(file);
    EXPECT_TRUE(testing::no_children_within(2)) << "a child process outlived the test";
  }

  // Records the region for about `length`; returns the delivered files and the time recorded.
  RecordingFiles record(int x, int y, int w, int h, std::chrono::milliseconds length,
                        const std::string& format = "mp4", bool show_cursor = false,
                        const std::string& audio = "", double* seconds = nullptr) {
    // The literal 30 is the frame rate that the frame-count test measures against; the audio
    // string names a device as "index: name", or is empty for no audio.
    auto recording =
        Recording::start(app_, *screen_, *devices_, x, y, w, h, 30, audio, 50, show_cursor);
    // A failed start adds a non-fatal failure and returns empty files, so the calling test goes on
    // to its own asserts.
    if (!recording) {
      ADD_FAILURE() << recording.error();
      return {};
    }
    // The measured time runs from after start returns until just after halt, so the time spent in
    // stop and encoding is not counted.
    auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(length);
    (*recording)->halt();
    if (seconds)
      *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    auto files = (*recording)->stop(app_, format);
    // Both the primary and the secondary file are registered so that the destructor deletes them.
    files_.push_back(files.primary);
    if (files.secondary) files_.push_back(*files.secondary);
    return files;
  }

  testing::FakeApp app_;
  std::shared_ptr<platform::ScreenCapture> screen_ = platform::x11::make_screen_capture();
  std::unique_ptr<platform::CaptureDevices> devices_ = platform::linux_os::make_capture_devices();
  std::vector<std::filesystem::path> files_;
};

// Checks that frames arrive at the frame rate and show one moment each of a window whose pattern
// keeps changing.
TEST_F(X11Recording, RecordsAWindowsChangingPatternAtTheFrameRate) {
  // 640 x 480 frames are larger than the pipe, so they are lent to it from the grab buffers.
  constexpr int kW = 640, kH = 480;
  testing::ForeignWindow foreign(200, 200, kW, kH, "Pattern");
  double seconds = 0;
  auto files = record(200, 200, kW, kH, 2000ms, "mp4", false, "", &seconds);
  auto streams = nlohmann::json::parse(testing::probe_streams(files.primary.string()))["streams"];
  ASSERT_EQ(streams.size(), 1u) << streams.dump();
  ASSERT_TRUE(streams[0]["nb_read_frames"].is_string()) << streams.dump();
  EXPECT_EQ(streams[0]["width"], kW);
  EXPECT_EQ(streams[0]["height"], kH);
  int frames = std::stoi(streams[0]["nb_read_frames"].get<std::string>());
  // One frame per interval and none made up: never more frames than the time allows, and only the
  // encoder's start-up (the first frame's write waits for it) and passes it slowed go missing.
  EXPECT_LE(frames, 30 * seconds + 2) << "recorded for " << seconds << " s";
  EXPECT_GE(frames, 30 * (seconds - 0.5) * 0.8) << "recorded for " << seconds << " s";

  auto decoded = testing::decode_frames(files.primary.string(), kW, kH);
  // The decoder must yield exactly as many frames as ffprobe counted, or the per-frame checks
  // below would cover a different set.
  ASSERT_EQ(static_cast<int>(decoded.size()), frames);
  std::set<int> greys;
  int torn = 0;
  for (const auto& frame : decoded) {
    EXPECT_TRUE(near(pixel(frame, kW, kW / 4, kH / 4), testing::kPatternRed));
    EXPECT_TRUE(near(pixel(frame, kW, 3 * kW / 4, kH / 4), testing::kPatternGreen));
    EXPECT_TRUE(near(pixel(frame, kW, kW / 4, 3 * kH / 4), testing::kPatternBlue));
    auto grey = pixel(frame, kW, kW / 2 + 10, kH / 2 + 10);
    auto bar_top = pixel(frame, kW, kW - 10, 4), bar_bottom = pixel(frame, kW, kW - 10, kH - 4);
    // The two ends of the edge bar must match each other within 12 per channel, whatever colour
    // the bar has at that moment.
    if (!near(bar_top, (bar_bottom.r << 16) | (bar_bottom.g << 8) | bar_bottom.b, 12)) ++torn;
    for (int level : testing::kPatternGreys) {
      // Shifts bind tighter than |, so the expression packs a grey level into all three channels;
      // for example, 0x80 becomes 0x808080.
      if (near(grey, level << 16 | level << 8 | level, 12)) greys.insert(level);
    }
  }
  EXPECT_GE(greys.size(), 6u) << "the changing quadrant must change from frame to frame";
  // A frame shows one moment: the top of the edge bar and its bottom agree. The compositing
  // manager repaints the screen in pieces of its own, so now and then a grab meets one half-done.
  EXPECT_LE(torn, frames / 10) << torn << " of " << frames << " frames torn";
}

// The centre of the region, where the covering windows sit: 80 x 60 over the four quadrants.
constexpr int kCoverX = 200 + 120, kCoverY = 200 + 90;

// Describes one window placed over the recorded region: whether this process owns it, its title,
// and whether its magenta should appear in the frames.
struct CoverCase {
  const char* what;
  bool own_process;
  const char* title;
  bool visible_in_frames;
};

// The cover sits at region offset (120, 90) to (200, 150), so the sample at (130, 100) lies inside
// it. The sample at (20, 20) is never covered and must always read red.
TEST_F(X11Recording, LeavesOutOnlyTheProgramsOwnOverlayWindows) {
  const CoverCase cases[] = {
      {"own window titled Recording", true, "Recording", false},
      {"own window titled otherwise", true, "Notes", true},
      {"foreign window titled Capture Overlay", false, "Capture Overlay", true},
  };
  testing::ForeignWindow pattern(200, 200, 320, 240, "Pattern");
  for (const auto& c : cases) {
    // The window is declared inside the loop body, so each case's window is closed before the next
    // case records.
    std::optional<testing::TestWindow> own;
    std::optional<testing::ForeignWindow> foreign;
    if (c.own_process) {
      own.emplace(kCoverX, kCoverY, 80, 60, c.title);
      own->fill(0, 0, 80, 60, 0xff00ff);
    } else {
      foreign.emplace(kCoverX, kCoverY, 80, 60, c.title, "ff00ff");
    }
    auto files = record(200, 200, 320, 240, 700ms);
    auto frames = testing::decode_frames(files.primary.string(), 320, 240);
    ASSERT_GE(frames.size(), 3u) << c.what;
    for (const auto& frame : frames) {
      // Inside the cover: its magenta, or what lies beneath it (red, top-left quadrant).
      auto covered = pixel(frame, 320, 130, 100);
      // Magenta must show exactly when the case says the window is visible; a hidden window must
      // reveal the red pattern beneath it instead.
      EXPECT_EQ(near(covered, 0xff00ff), c.visible_in_frames) << c.what;
      if (!c.visible_in_frames) {
        EXPECT_TRUE(near(covered, testing::kPatternRed)) << c.what;
      }
      EXPECT_TRUE(near(pixel(frame, 320, 20, 20), testing::kPatternRed)) << c.what;
    }
  }
}

TEST_F(X11Recording, MarksThePointerOnlyWhenAsked) {
  testing::ForeignWindow pattern(200, 200, 320, 240, "Pattern");
  testing::TestWindow pointer_mover(0, 0, 10, 10, "Mover");
  // The pointer moves to screen (260, 250), which is region pixel (60, 50).
  pointer_mover.warp_pointer(200 + 60, 200 + 50);
  for (bool show_cursor : {true, false}) {
    auto files = record(200, 200, 320, 240, 500ms, "mp4", show_cursor);
    auto frames = testing::decode_frames(files.primary.string(), 320, 240);
    ASSERT_FALSE(frames.empty());
    for (const auto& frame : frames) {
      auto at_pointer = pixel(frame, 320, 60, 50);
      // The white disc over red reads light; without it the quadrant stays pure red.
      EXPECT_EQ(std::min(at_pointer.g, at_pointer.b) > 150, show_cursor);
      EXPECT_TRUE(near(pixel(frame, 320, 60, 80), testing::kPatternRed)) << "the mark is 9 px wide";
    }
  }
}

TEST_F(X11Recording, LeavesTheFilesOfEachOutputFormat) {
  struct Case {
    const char* format;
    const char* primary_extension;
    std::optional<const char*> secondary_extension;
    int gif_width;
  };
  // A gif_width of 0 means no GIF should be left behind. The GIF is expected 960 wide when made
  // alone and 640 wide alongside an MP4, both from a 320-wide capture.
  const Case cases[] = {{"mp4", ".mp4", std::nullopt, 0},
                        {"gif", ".gif", std::nullopt, 960},
                        {"both", ".mp4", ".gif", 640},
                        {"webm", ".mp4", ".gif", 640}};
  testing::ForeignWindow pattern(200, 200, 320, 240, "Pattern");
  for (const auto& c : cases) {
    auto files = record(200, 200, 320, 240, 600ms, c.format);
    EXPECT_EQ(files.primary.extension(), c.primary_extension) << c.format;
    EXPECT_TRUE(std::filesystem::exists(files.primary)) << c.format;
    EXPECT_EQ(files.secondary.has_value(), c.secondary_extension.has_value()) << c.format;
    // The / operator binds tighter than +=, and path += appends without a separator, giving
    // "<dir>/<stem>.mp4".
    auto mp4 = files.primary.parent_path() / files.primary.stem() += ".mp4";
    auto gif = files.primary.parent_path() / files.primary.stem() += ".gif";
    // An MP4 must exist exactly when the primary file is the MP4, so the "gif" case must leave
    // none behind.
    EXPECT_EQ(std::filesystem::exists(mp4), c.primary_extension == std::string(".mp4")) << c.format;
    EXPECT_EQ(std::filesystem::exists(gif), c.gif_width != 0) << c.format;
    if (c.gif_width) {
      auto streams = nlohmann::json::parse(testing::probe_streams(gif.string()))["streams"];
      EXPECT_EQ(streams[0]["codec_name"], "gif");
      EXPECT_EQ(streams[0]["width"], c.gif_width) << c.format;
    }
  }
}

TEST_F(X11Recording, TheMp4AndTheGifAreTheirOwnersOnly) {
  // With umask 022, a file created with mode 0666 would end up 0644. Expecting 0600 therefore
  // shows that the files are made owner-only whatever the umask allows.
  testing::ScopedUmask usual(022);  // one that lets every user read what is made with 0666
  testing::ForeignWindow pattern(200, 200, 320, 240, "Pattern");
  auto files = record(200, 200, 320, 240, 400ms, "both");
  ASSERT_TRUE(files.secondary);
  for (const auto& file : {files.primary, *files.secondary}) {
    EXPECT_EQ(testing::file_mode(file), 0600) << file;
    // More than 1024 bytes shows that the file holds encoded content and is not just created
    // empty.
    EXPECT_GT(std::filesystem::file_size(file), 1024u) << file;
  }
}

TEST_F(X11Recording, ARegionOffTheScreenRecordsBlackWhereThereIsNoScreen) {
  testing::ForeignWindow pattern(1800, 1000, 120, 80, "Corner", "00ff00");
  // The first region holds the green window at its top-left; the other two lie partly or wholly
  // off the screen and must still yield decodable frames.
  for (auto [x, y] : {std::pair{1800, 1000}, std::pair{-100, -60}, std::pair{4000, 4000}}) {
    auto files = record(x, y, 240, 160, 400ms);
    auto frames = testing::decode_frames(files.primary.string(), 240, 160);
    ASSERT_FALSE(frames.empty()) << x << "," << y;
    // The window covers region pixels 0–119 by 0–79, so (60, 40) is green and (180, 120) lies
    // outside it, where black is expected.
    if (x == 1800) {
      EXPECT_TRUE(near(pixel(frames.back(), 240, 60, 40), 0x00ff00));
      EXPECT_TRUE(near(pixel(frames.back(), 240, 180, 120), 0x000000)) << "off the screen";
    }
  }
}

// What /proc tells of a process's state: 'T' while it is stopped by a signal, none once it is gone.
std::optional<char> process_state(pid_t pid) {
  // The command name in parentheses may contain spaces or ')', so the state letter is read two
  // characters past the last ')'; in "1234 (ffmpeg) T 1 …", ')' is at 12, so the letter is at 14.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // Once the process has been reaped its /proc entry is gone, the read fails, and the result is
  // empty.
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return std::nullopt;
  std::size_t at = line.rfind(')') + 2;
  if (at >= line.size()) return std::nullopt;
  return line[at];
}

TEST_F(X11Recording, AStopWhileTheEncoderIsSuspendedEndsInTheEncodersWait) {
  // 640 x 480 frames fill the pipe and the grab queue soon once nothing reads them.
  testing::ForeignWindow pattern(200, 200, 640, 480, "Pattern");
  auto recording =
      Recording::start(app_, *screen_, *devices_, 200, 200, 640, 480, 30, "", 50, false);
  ASSERT_TRUE(recording) << recording.error();
  pid_t encoder = (*recording)->encoder_process().value_or(0);
  // record() is not used here, so the MP4 output is registered for the destructor to delete.
  files_.push_back((*recording)->outputs().mp4);
  std::this_thread::sleep_for(500ms);  // the encoder runs and takes frames
  // SIGSTOP cannot be caught or ignored, so the encoder halts whatever it is doing.
  ASSERT_EQ(::kill(encoder, SIGSTOP), 0);
  ASSERT_TRUE(testing::eventually([&] { return process_state(encoder) == 'T'; }, 30))
      << "the encoder is suspended";
  // Grabbing goes on meanwhile, into the queue until it is full.
  std::this_thread::sleep_for(2s);

  auto started = std::chrono::steady_clock::now();
  // Stopping runs on its own thread so the test can limit its wait to 20 s instead of hanging if
  // stop never returns.
  auto stopped = std::async(std::launch::async, [&] { return (*recording)->stop(app_, "mp4"); });
  ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready)
      << "the stop waits for the suspended encoder no longer than for any other";
  auto took = std::chrono::steady_clock::now() - started;
  // The stop must not return early: the suspended encoder is given its full wait before it is
  // killed.
  EXPECT_GE(took, 4500ms) << "the encoder is given about 5 s to finish the file";
  EXPECT_EQ(stopped.get().primary, (*recording)->outputs().mp4);
  // An empty state means the /proc entry is gone, so the process was both killed and reaped.
  EXPECT_FALSE(process_state(encoder)) << "the suspended encoder was killed and reaped";
  EXPECT_FALSE((*recording)->encoder_process()) << "the recording holds no encoder";
}

TEST_F(X11Recording, RecordsAPulseAudioSourceAsAnAudioStream) {
  testing::PulseServer pulse;
  // PULSE_SERVER points PulseAudio clients at the test server's socket, so only its null output is
  // listed.
  testing::ScopedEnv server("PULSE_SERVER", "unix:" + pulse.socket().string());
  auto devices = list_audio_devices_inner(app_, *devices_);
  ASSERT_TRUE(devices) << devices.error();
  ASSERT_EQ(*devices, std::vector<std::string>{"0: Monitor of Null Output"});

  testing::ForeignWindow pattern(200, 200, 320, 240, "Pattern");
  // The device is passed exactly as listed, in "index: name" form.
  auto files = record(200, 200, 320, 240, 1500ms, "mp4", false, devices->front());
  auto streams = nlohmann::json::parse(testing::probe_streams(files.primary.string()))["streams"];
  // Stream 0 is the video and stream 1 the audio.
  ASSERT_EQ(streams.size(), 2u) << streams.dump();
  EXPECT_EQ(streams[1]["codec_type"], "audio");
  EXPECT_EQ(streams[1]["codec_name"], "aac");
  EXPECT_EQ(streams[1]["channels"], 2);

  // A device index that the server does not offer is refused when the recording starts, and the
  // index appears in the error text.
  auto refused =
      Recording::start(app_, *screen_, *devices_, 200, 200, 320, 240, 30, "7: Gone", 50, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "audio device 7 is not available");
}
}  // namespace
}  // namespace tovalin::capture
