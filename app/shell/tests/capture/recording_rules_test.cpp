/*
 * Table-driven checks of the recording's pure rules: the quality-to-CRF mapping, reading an audio
 * device's index from its label, even frame sizes, the encoder's environment and ffmpeg argument
 * lists, and the video queue's length. It also covers the GIF filter, which windows count as the
 * app's own overlays, how OverlayFilter remembers that verdict, and where the pointer mark goes
 * and how it is drawn.
 */
#include <gtest/gtest.h>

#include "capture/encoder_command.h"
#include "capture/overlay_filter.h"
#include "capture/pointer_mark.h"
#include "capture/stopping.h"
#include "support/fake_screen.h"

namespace tovalin::capture {
namespace {

using Args = std::vector<std::string>;

TEST(EncoderRules, ConstantRateFactor) {
  // The expected values follow 51 x (100 - quality) / 100 rounded half away from zero. For
  // example, 50 gives 25.5 and so 26, and 75 gives 12.75 and so 13. Nothing is clamped, so 0 gives
  // 51 and 150 gives -26.
  const std::pair<std::uint32_t, std::int32_t> cases[] = {{1, 50},  {25, 38}, {50, 26},  {75, 13},
                                                          {100, 0}, {0, 51},  {150, -26}};
  for (auto [quality, crf] : cases) EXPECT_EQ(constant_rate_factor(quality), crf) << quality;
}

TEST(EncoderRules, AudioDeviceIndex) {
  // The index is the number before the first colon, with surrounding spaces ignored and a leading
  // + allowed. No number, a negative one, one past 32 bits or an empty part before the colon gives
  // none.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"", {}},    {"2: Mic", 2},   {" 3 : Mic: USB", 3},    {"+4: Mic", 4}, {"5", 5},
      {"Mic", {}}, {"-1: Mic", {}}, {"4294967296: Mic", {}}, {": Mic", {}},
  };
  for (auto [text, index] : cases) EXPECT_EQ(audio_device_index(text), index) << text;
}

TEST(EncoderRules, EvenLengths) {
  // Odd lengths drop to the even number below, and even ones stay as they are.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {801, 800}, {600, 600}, {11, 10}, {10, 10}};
  for (auto [length, even] : cases) EXPECT_EQ(even_length(length), even);
}

TEST(EncoderRules, TheEncodersAllocatorUsesLargePagesBesideTheSettingsAlreadyAsked) {
  // The huge-page tunable is appended after any settings already in the variable, joined by a
  // colon. An unset or empty variable gives it alone.
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"},
      {"", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2",
       "GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
  };
  for (auto [tunables, entry] : cases) {
    EXPECT_EQ(encoder_environment(tunables), std::vector<std::string>{entry});
  }
}

TEST(EncoderRules, ArgumentsWithAndWithoutAudio) {
  EncoderSettings settings{800, 600, 30, 26, {}, "/tmp/quessel-capture-x.mp4"};
  const Args quiet = {"-hide_banner", "-loglevel", "error"};
  const Args video = {"-f",          "rawvideo", "-pixel_format", "yuv420p",
                      "-video_size", "800x600",  "-framerate",    "30",
                      "-i",          "pipe:0"};
  // The first frame only marks the encoder's start: it is dropped.
  const Args codec = {"-vf",
                      "trim=start_frame=1,setpts=PTS-STARTPTS",
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-crf",
                      "26",
                      "-pix_fmt",
                      "yuv420p",
                      "-movflags",
                      "frag_keyframe+empty_moov",
                      "-frag_duration",
                      "1000000",
                      "-flush_packets",
                      "1"};
  const Args output = {"-y", "/tmp/quessel-capture-x.mp4"};
  Args expected = quiet;
  expected.insert(expected.end(), video.begin(), video.end());
  expected.insert(expected.end(), codec.begin(), codec.end());
  expected.insert(expected.end(), output.begin(), output.end());
  EXPECT_EQ(encoder_arguments(settings), expected);

  settings.audio_input = {"-f", "pulse", "-i", "mic.monitor"};
  // With audio, the inputs are opened without waiting for the audio's first packet, and the
  // video's reader may hold 512 MiB of 800 x 600 frames (two seconds' worth is more).
  expected = quiet;
  expected.emplace_back("-nofind_stream_info");
  // The video input loses its trailing -i pipe:0, which comes back after -r 30 and a thread queue
  // of 60 frames, twice the frame rate.
  expected.insert(expected.end(), video.begin(), video.end() - 2);
  for (const char* arg : {"-r", "30", "-thread_queue_size", "60", "-i", "pipe:0"})
    expected.emplace_back(arg);
  expected.insert(expected.end(), settings.audio_input.begin(), settings.audio_input.end());
  expected.insert(expected.end(), codec.begin(), codec.end());
  // Audio is encoded as stereo AAC at 128 kbit/s, and -shortest ends the output with the shorter
  // stream.
  for (const char* arg : {"-c:a", "aac", "-b:a", "128k", "-ac", "2", "-shortest"}) {
    expected.emplace_back(arg);
  }
  expected.insert(expected.end(), output.begin(), output.end());
  EXPECT_EQ(encoder_arguments(settings), expected);

  // A path byte that is not valid UTF-8 comes back as U+FFFD, whose UTF-8 bytes are EF BF BD.
  settings.mp4 = std::string("/tmp/bad-\xFF.mp4");
  EXPECT_EQ(encoder_arguments(settings).back(), "/tmp/bad-\xEF\xBF\xBD.mp4");
}

TEST(EncoderRules, VideoQueueHoldsTwoSecondsWithinHalfAGibibyte) {
  struct Case {
    std::size_t width, height;
    std::uint32_t fps;
    std::size_t frames;
  };
  // Frames of 1.5 bytes a pixel: 4K frames at 60 reach the cap before two seconds.
  const Case cases[] = {{1920, 1080, 60, 120}, {1920, 1080, 30, 60}, {3840, 2160, 60, 43},
                        {320, 240, 30, 60},    {7680, 4320, 60, 10}, {320, 240, 1, 8}};
  // The expected counts are two seconds of frames, capped at 512 MiB divided by width x height x
  // 1.5, with no fewer than eight. For example, 3840 x 2160 frames are 12441600 bytes, so 43 fit;
  // 320 x 240 at 1 fps would be 2, raised to 8.
  for (const auto& c : cases) {
    EXPECT_EQ(video_queue_frames({c.width, c.height, c.fps, 26, {}, {}}), c.frames)
        << c.width << "x" << c.height << " at " << c.fps;
  }
}

TEST(GifRules, FilterWidthFollowsTheFormat) {
  // Only the exact format "gif" gets a 960-pixel-wide GIF, while "both", an empty format and
  // capital "GIF" get 640. The filter splits the 10 fps scaled video to build a palette and then
  // map the frames onto it.
  const std::pair<const char*, const char*> cases[] = {
      {"gif", "960"}, {"both", "640"}, {"", "640"}, {"GIF", "640"}};
  for (auto [format, width] : cases) {
    EXPECT_EQ(gif_arguments("/t/a.mp4", "/t/a.gif", format),
              (Args{"-i", "/t/a.mp4", "-vf",
                    std::string("fps=10,scale=") + width +
                        ":-1:flags=lanczos,split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse",
                    "-loop", "0", "-y", "/t/a.gif"}))
        << format;
  }
}

// The first argument is the window number the failure messages print; process id, layer and title
// may each be absent.
platform::WindowDescription window(std::int64_t id, std::optional<std::int64_t> pid,
                                   std::optional<std::int64_t> layer,
                                   std::optional<std::string> title) {
  return {id, pid, layer, std::move(title)};
}

TEST(OverlayRules, OwnOverlayWindows) {
  constexpr std::uint32_t own = 4242;
  struct Case {
    platform::WindowDescription window;
    bool own_overlay;
  };
  // A window is the app's own overlay only when its process id matches and either its title is
  // exactly one of the three overlay titles or its layer is not 0. Case and a trailing space both
  // count in the title. A missing layer and title, another process or no process id all fail.
  const Case cases[] = {
      {window(1, own, 0, "Recording"), true},
      {window(2, own, 0, "Capture Overlay"), true},
      {window(3, own, 0, "Region Border"), true},
      {window(4, own, 0, "Recording "), false},
      {window(5, own, 0, "recording"), false},
      {window(6, own, 0, "Notes"), false},
      {window(7, own, 3, "Notes"), true},
      {window(8, own, std::nullopt, std::nullopt), false},
      {window(9, 77, 101, "Capture Overlay"), false},
      {window(10, std::nullopt, 101, "Recording"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_overlay_window(c.window, own), c.own_overlay) << *c.window.number;
  }
}

TEST(OverlayRules, JudgesEachWindowOnceWhenFirstSeen) {
  // The filter keeps a verdict per window number. The second pass describes windows only because
  // window 3 is new, and window 1 stays excluded under its new title. The third pass, with nothing
  // new, asks for nothing.
  auto state = std::make_shared<testing::FakeScreenState>();
  state->windows = {window(1, 99, 0, "Recording"), window(2, 5, 0, "Editor")};
  testing::FakeSession session(state);
  OverlayFilter filter(99);
  EXPECT_EQ(filter.capturable_windows(session), (std::vector<std::uint32_t>{2}));
  state->windows[0].title = "Renamed";  // a later change of title does not change the verdict
  state->windows.push_back(window(3, 99, 0, "Region Border"));
  EXPECT_EQ(filter.capturable_windows(session), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(filter.capturable_windows(session), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(state->describe_requests, 2) << "only passes with unseen windows ask for descriptions";

  state->describe_fails = true;
  state->windows.push_back(window(4, 99, 0, "Recording"));
  EXPECT_EQ(filter.capturable_windows(session), (std::vector<std::uint32_t>{2, 4}))
      << "a window that cannot be described is captured";
}

TEST(PointerMark, PlacedOnlyInsideTheRegionEdgesIncluded) {
  struct Case {
    platform::Point pointer;
    std::optional<std::pair<double, double>> centre;
  };
  // The region (50, 25) 400 x 300 points in an image of 800 pixels: 2 pixels a point.
  const Case cases[] = {
      {{50, 25}, {{0, 0}}}, {{450, 325}, {{800, 600}}}, {{250, 100}, {{400, 150}}},
      {{451, 100}, {}},     {{250, 326}, {}},           {{49, 100}, {}},
  };
  for (const auto& c : cases) {
    // A pointer maps to ((x - 50) x 2, (y - 25) x 2): (250, 100) lands at (400, 150) and the far
    // corner (450, 325) at (800, 600). Both edges are therefore inside, while 451 or 49 across, or
    // 326 down, fall outside.
    auto mark = place_pointer_mark(c.pointer, 50, 25, 400, 300, 800);
    ASSERT_EQ(mark.has_value(), c.centre.has_value()) << c.pointer.x << "," << c.pointer.y;
    if (mark) {
      EXPECT_EQ(std::pair(mark->x, mark->y), *c.centre);
      EXPECT_EQ(mark->pixels_per_point, 2.0);
    }
  }
}

TEST(PointerMark, WhiteDiscWithADarkRim) {
  // The image is a zeroed 60 x 60 one of four bytes a pixel, and only byte 2 of each pixel is
  // checked.
  std::vector<std::uint8_t> pixels(std::size_t{60} * 60 * 4, 0);
  platform::ScreenImage image{60, 60, pixels};
  draw_pointer_mark(image, {30, 30, 1.0});
  auto at = [&](int x, int y) {
    return pixels.data() + static_cast<std::ptrdiff_t>(y * 60 + x) * 4;
  };
  // 0.85 x 255 = 216.75, which rounds to 217.
  EXPECT_EQ(at(30, 30)[2], 217) << "white at 85 % over black";
  EXPECT_LT(at(38, 30)[2], 60) << "the rim at 9 px";
  EXPECT_EQ(at(45, 30)[2], 0) << "nothing beyond the rim";
  EXPECT_EQ(at(0, 0)[2], 0);
}

}  // namespace
}  // namespace tovalin::capture
