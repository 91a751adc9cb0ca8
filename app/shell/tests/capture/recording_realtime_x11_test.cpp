// Recordings keep real time: under Xvfb, a window of another process shows the monotonic clock
// (time_code.h); the whole screen is recorded through real ffmpeg, with and without a PulseAudio
// source, and every frame's time code is read back and set against its presentation time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
#include "support/time_code.h"

namespace tovalin::capture {
namespace {

using namespace std::chrono_literals;

constexpr int kCodeX = 700, kCodeY = 500;
constexpr double kAudioPacket = 1024.0 / 48000;

struct RealTimeCase {
  std::uint32_t fps;
  std::chrono::milliseconds length;
  bool audio;
};

class X11RealTime : public ::testing::TestWithParam<RealTimeCase> {
 protected:
  ~X11RealTime() override {
    for (const auto& file : files_) std::filesystem::remove(file);
    EXPECT_TRUE(testing::no_children_within(2)) << "a child process outlived the test";
  }

  testing::FakeApp app_;
  std::shared_ptr<platform::ScreenCapture> screen_ = platform::x11::make_screen_capture();
  std::unique_ptr<platform::CaptureDevices> devices_ = platform::linux_os::make_capture_devices();
  std::vector<std::filesystem::path> files_;
};

double seconds_of(const nlohmann::json& stream, const char* member) {
  return std::stod(stream[member].get<std::string>());
}

TEST_P(X11RealTime, EachFrameShowsItsOwnMomentAndTheRecordingLastsItsWallTime) {
  const auto c = GetParam();
  const double interval = 1.0 / c.fps;
  std::optional<testing::PulseServer> pulse;
  std::optional<testing::ScopedEnv> server;
  std::string audio_device;
  if (c.audio) {
    pulse.emplace();
    server.emplace("PULSE_SERVER", "unix:" + pulse->socket().string());
    auto devices = list_audio_devices_inner(app_, *devices_);
    ASSERT_TRUE(devices && !devices->empty()) << (devices ? "no device" : devices.error());
    audio_device = devices->front();
  }
  testing::TimeCodeWindow clock(kCodeX, kCodeY);

  auto recording =
      Recording::start(app_, *screen_, *devices_, 0, 0, 1920, 1080, c.fps, audio_device, 50, false);
  ASSERT_TRUE(recording) << recording.error();
  // Recording::start returns as the recording begins: its start time is taken now.
  auto started = testing::time_code_now();
  auto started_at = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(c.length);
  // The recording lasts until the stop is asked for; the frames due until then are still written
  // as the pump ends.
  double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at).count();
  (*recording)->halt();
  auto files = (*recording)->stop(app_, "mp4");
  files_.push_back(files.primary);
  const auto video = files.primary.string();

  auto streams = nlohmann::json::parse(testing::probe_streams(video))["streams"];
  ASSERT_EQ(streams.size(), c.audio ? 2u : 1u) << streams.dump();
  auto times = testing::frame_times(video);
  auto codes = testing::decode_grey_part(video, kCodeX, kCodeY, testing::kTimeCodeWidth,
                                         testing::kTimeCodeBlock);
  ASSERT_EQ(codes.size(), times.size());
  ASSERT_NEAR(static_cast<double>(times.size()), wall * c.fps, 1.0);
  // Frame n lies at n intervals from the video's start. With audio the muxer moves the video by
  // the audio encoder's priming (1024 samples), all but the first frame, which it still shows
  // from 0: the start is where the frames' grid lies.
  std::vector<double> offsets;
  offsets.reserve(times.size());
  for (std::size_t n = 0; n < times.size(); ++n) {
    offsets.push_back(times[n] - static_cast<double>(n) * interval);
  }
  const auto middle = static_cast<std::ptrdiff_t>(offsets.size() / 2);
  std::nth_element(offsets.begin(), offsets.begin() + middle, offsets.end());
  const double origin = offsets[offsets.size() / 2];
  for (std::size_t n = 1; n < times.size(); ++n) {
    ASSERT_NEAR(times[n] - origin, n * interval, 0.001) << "frame " << n << " is off the grid";
  }

  double duration = seconds_of(streams[0], "duration");
  EXPECT_NEAR(duration - origin, wall, interval) << "the video lasts the time recorded";
  if (c.audio) {
    EXPECT_EQ(streams[1]["codec_type"], "audio");
    // The sound ends with the picture in whole packets of 1024 samples (at 60 fps one is longer
    // than an interval), and ffmpeg, which takes sound and picture in turns by time, may have
    // taken one packet more before it saw the picture end.
    double audio = seconds_of(streams[1], "duration");
    EXPECT_GE(audio, duration - interval) << "the sound stops before the picture";
    EXPECT_LE(audio, duration + 2 * kAudioPacket) << "the sound goes on after the picture";
  }

  // Frame n shows the screen as it was at the recording's start plus n intervals, within one
  // interval: the code it shows was read no later than that, and was still on screen no earlier
  // (a painter kept from the processor leaves its code up for longer than its step). The start and
  // the codes are whole milliseconds.
  const auto shown_for = clock.shown_for();
  const double tolerance_ms = interval * 1000 + 1;
  int unreadable = 0, off = 0;
  double worst_ms = 0;
  for (std::size_t n = 0; n < codes.size(); ++n) {
    auto code = testing::read_time_code(codes[n]);
    if (!code) {
      ++unreadable;
      continue;
    }
    double shown_ms = static_cast<double>(testing::time_code_difference(*code, started));
    auto replaced = shown_for.find(*code);
    double until_ms =
        shown_ms + (replaced != shown_for.end() ? replaced->second : testing::kTimeCodeStepMs);
    double due_ms = static_cast<double>(n) * interval * 1000;
    double error_ms = shown_ms > due_ms ? shown_ms - due_ms : std::min(0.0, until_ms - due_ms);
    worst_ms = std::max(worst_ms, std::abs(error_ms));
    if (std::getenv("TOVALIN_TIMECODE_TRACE")) std::fprintf(stderr, "%zu:%.0f ", n, error_ms);
    if (std::abs(error_ms) > tolerance_ms) {
      if (++off <= 5)
        ADD_FAILURE() << "frame " << n << " at " << times[n] << " s shows " << shown_ms / 1000
                      << " s, on screen until " << until_ms / 1000 << " s";
    }
  }
  EXPECT_EQ(off, 0) << off << " of " << codes.size() << " frames off; worst " << worst_ms << " ms";
  EXPECT_LE(unreadable, static_cast<int>(codes.size()) / 50) << "time codes unreadable";
  std::printf(
      "%u fps%s: %zu frames over %.3f s of wall time, video %.3f s%s, worst %.1f ms\n", c.fps,
      c.audio ? " with audio" : "", codes.size(), wall, duration,
      c.audio ? (", audio " + streams[1]["duration"].get<std::string>() + " s").c_str() : "",
      worst_ms);
}

INSTANTIATE_TEST_SUITE_P(Sizes, X11RealTime,
                         ::testing::Values(RealTimeCase{30, 6000ms, false},
                                           RealTimeCase{60, 10000ms, false},
                                           RealTimeCase{30, 6000ms, true},
                                           RealTimeCase{60, 10000ms, true}),
                         [](const auto& param_info) {
                           return std::to_string(param_info.param.fps) + "fps" +
                                  (param_info.param.audio ? "WithAudio" : "");
                         });

}  // namespace
}  // namespace tovalin::capture
