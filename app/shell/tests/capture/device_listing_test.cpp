/*
 * Tests how ffmpeg's device listings become screen indices and "n: name" audio entries. Log
 * prefixes are stripped first, then screen and audio lines are read from what remains. On Linux,
 * pulse source reports are turned into the same bracketed lines so the same audio parser reads
 * them, and a failed listing travels as an error. The commands that run ffmpeg are tested against
 * scripts placed on a temporary PATH, for the cached fallback and the ten-second limit.
 */
#include "capture/device_listing.h"

#include <gtest/gtest.h>

#include "platform/linux/desktop.h"
#include "platform/linux/pulse_sources.h"
#include "support/fake_app.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

namespace tovalin::capture {
namespace {

using Lines = std::vector<std::string>;

// What ffmpeg's avfoundation device writes on a Mac with a camera, two screens and two inputs.
const Lines kAvfoundationReport = {
    "[AVFoundation indev @ 0x13c604290] AVFoundation video devices:",
    "[AVFoundation indev @ 0x13c604290] [0] FaceTime HD Camera",
    "[AVFoundation indev @ 0x13c604290] [1] Capture screen 0",
    "[AVFoundation indev @ 0x13c604290] [3] Capture screen 1",
    "[AVFoundation indev @ 0x13c604290] AVFoundation audio devices:",
    "[AVFoundation indev @ 0x13c604290] [0] MacBook Pro Microphone",
    "[AVFoundation indev @ 0x13c604290] [1] BlackHole 2ch",
    "[in#0 @ 0x13c6041a0] Error opening input: Input/output error",
};

TEST(DeviceListing, ReadsAnAvfoundationReport) {
  auto lines = without_log_prefixes(kAvfoundationReport);
  // The screen index is the bracketed number, not the number after "Capture screen", so [1] and
  // [3] are read and the camera at [0] is not.
  EXPECT_EQ(parse_screen_indices(lines), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(parse_audio_devices(lines), (Lines{"0: MacBook Pro Microphone", "1: BlackHole 2ch"}));
}

// Surrounding spaces and a single leading plus are accepted. Empty text, a lone sign, a minus,
// trailing characters and anything past 4294967295 (the largest 32-bit value) give nothing, so
// 4294967296 fails rather than wrapping.
TEST(DeviceListing, IndexParse) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"0", 0},
      {" 7 ", 7},
      {"+07", 7},
      {"4294967295", 4294967295u},
      {"", {}},
      {"+", {}},
      {"-1", {}},
      {"x", {}},
      {"1x", {}},
      {"4294967296", {}},
      {"99999999999999999999", {}},
      {"+-1", {}},
  };
  for (const auto& [text, index] : cases) EXPECT_EQ(parse_device_index(text), index) << text;
}

// Duplicates are kept in order, and the bracketed index may follow the text. Reversed or unclosed
// brackets, a non-numeric index, lowercase "capture" and lines without "Capture screen" give no
// index.
TEST(DeviceListing, ScreenLines) {
  const std::pair<Lines, std::vector<std::uint32_t>> cases[] = {
      {{"[0] Capture screen 0", "[2] Capture screen 1"}, {0, 2}},
      {{"[2] Capture screen 1", "[2] Capture screen 1"}, {2, 2}},
      {{"Capture screen 0 [1]"}, {1}},
      {{"] Capture screen [1"}, {}},
      {{"[1 Capture screen 0"}, {}},
      {{"[x] Capture screen 0", "[1] capture screen 0", "[4] Camera"}, {}},
  };
  for (const auto& [lines, indices] : cases) EXPECT_EQ(parse_screen_indices(lines), indices);
}

// Only lines after an "AVFoundation audio devices:" header count, and a blank line ends the
// section. Each entry needs an index parse_device_index accepts and a non-blank name, which is
// trimmed ("[2]  Spaced  " becomes "2: Spaced"). A repeated header keeps the list going.
TEST(DeviceListing, AudioSection) {
  const std::pair<Lines, Lines> cases[] = {
      {{"AVFoundation audio devices:", "[0] Mic", "[+3] Mic 2"}, {"0: Mic", "3: Mic 2"}},
      {{"AVFoundation audio devices:", "[-1] A", "[x] B", "[4294967296] C", "[2]", "[5]   "}, {}},
      {{"AVFoundation audio devices:", "[0] Mic", "   ", "[1] After blank"}, {"0: Mic"}},
      {{"[0] Before header", "AVFoundation audio devices:", "[1] In"}, {"1: In"}},
      {{"AVFoundation audio devices:", "no brackets", "] [1] Backwards", "[2]  Spaced  "},
       {"2: Spaced"}},
      {{"AVFoundation audio devices:", "[0] A", "AVFoundation audio devices:", "[1] B"},
       {"0: A", "1: B"}},
      {{"[0] Mic", "[1] Other"}, {}},
  };
  for (const auto& [lines, devices] : cases) EXPECT_EQ(parse_audio_devices(lines), devices);
}

// Only a "[name @ 0x<hex digits>] " prefix is removed; a bracket without " @ " or with non-hex
// digits leaves the line whole.
TEST(DeviceListing, KeepsLinesWithoutALogPrefix) {
  const Lines lines = {"[0] Capture screen 0", "[AVFoundation indev] [1] Mic", "[x @ 0xzz] [2] Mic",
                       "[AVFoundation indev @ 0x1f] [3] Mic"};
  EXPECT_EQ(without_log_prefixes(lines),
            (Lines{"[0] Capture screen 0", "[AVFoundation indev] [1] Mic", "[x @ 0xzz] [2] Mic",
                   "[3] Mic"}));
}

// The "* " default marker and the trailing "(none)" are dropped, and a bracketed description keeps
// its inner brackets. A source without a description is named by itself. Numbered from 0, the
// sources read as audio devices, and a report without the pulse header yields none.
TEST(PulseDevices, ListsEachSourceAsAnAudioDevice) {
  auto pulse = platform::linux_os::make_capture_devices();
  const Lines report = {
      "Auto-detected sources for pulse:", "* tovalin_null.monitor [Monitor of Null Output] (none)",
      "  alsa_input.usb-mic [USB Mic [left]] (none)", "  bare.source"};
  EXPECT_EQ(platform::linux_os::parse_pulse_sources(report),
            (std::vector<platform::linux_os::PulseSource>{
                {"tovalin_null.monitor", "Monitor of Null Output"},
                {"alsa_input.usb-mic", "USB Mic [left]"},
                {"bare.source", "bare.source"}}));
  EXPECT_EQ(parse_audio_devices(avfoundation_lines(report, *pulse).value()),
            (Lines{"0: Monitor of Null Output", "1: USB Mic [left]", "2: bare.source"}));
  EXPECT_EQ(parse_audio_devices(
                avfoundation_lines({"Cannot list sources: Generic error"}, *pulse).value()),
            Lines{});
}

// The failure text passes unchanged through parsing, conversion and audio_input_arguments. There,
// the lambda stands in for running ffmpeg and hands back the report.
TEST(PulseDevices, AFailedListingIsItsOwnTextNotASource) {
  // What ffmpeg prints, with status 0, when no sound server can be reached or the device kind
  // cannot list its sources.
  for (const char* failure : {"Cannot list sources: Generic error in an external library",
                              "Cannot list sources. Not implemented."}) {
    auto pulse = platform::linux_os::make_capture_devices();
    const Lines report = {"Auto-detected sources for pulse:", failure};
    EXPECT_EQ(platform::linux_os::parse_pulse_sources(report), fail(failure));
    EXPECT_EQ(avfoundation_lines(report, *pulse), fail(failure));
    EXPECT_EQ(pulse->audio_input_arguments(0, [&] { return Result<Lines>(report); }), fail(failure))
        << "a recording with a device names why there is none";
  }
}

class DeviceCommands : public ::testing::Test {
 protected:
  // dir_ is declared before path_, so it exists when PATH is pointed at it. Only an ffmpeg written
  // there by install_ffmpeg can then run.
  DeviceCommands() : path_("PATH", dir_.path().string()) {}
  void install_ffmpeg(const std::string& body) {
    testing::write_script(dir_.path() / "ffmpeg", body);
  }

  testing::TempDir dir_;
  testing::ScopedEnv path_;
  testing::FakeApp app_;
  std::unique_ptr<platform::CaptureDevices> devices_ = platform::linux_os::make_capture_devices();
};

// With no ffmpeg the list falls back to {1}, and that result is kept: the script installed
// afterwards never runs, as the missing "ran" file shows.
TEST_F(DeviceCommands, ScreenIndicesFallBackToOneAndStayCached) {
  EXPECT_EQ(macos_screen_indices(app_, *devices_), (std::vector<std::uint32_t>{1}));
  install_ffmpeg("/usr/bin/touch \"$(/usr/bin/dirname \"$0\")/ran\"; echo '[0] Capture screen 0'");
  EXPECT_EQ(macos_screen_indices(app_, *devices_), (std::vector<std::uint32_t>{1}));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "ran")) << "a cached list runs no ffmpeg";
}

TEST_F(DeviceCommands, ListingTimesOutAfterTenSeconds) {
  install_ffmpeg("exec /bin/sleep 60");
  testing::FakeClock clock;
  app_.clock_in_use = &clock;
  // TimeFlies advances the fake clock, so the ten-second limit passes without real waiting while
  // ffmpeg sleeps.
  testing::TimeFlies time_flies(clock);
  EXPECT_EQ(list_audio_devices_inner(app_, *devices_),
            fail("capture process timed out after 10s (usually means macOS is denying screen "
                 "recording access)"));
  // After the timeout no child process is left behind.
  EXPECT_TRUE(testing::child_processes().empty());
}

}  // namespace
}  // namespace tovalin::capture
