#include <gtest/gtest.h>

#include <fmt/format.h>

#include <signal.h>

#include <algorithm>
#include <future>
#include <regex>

#include "capture/recording.h"
#include "main/capture_flow.h"
#include "main/commands.h"
#include "support/capture_desk.h"
#include "support/command_call.h"
#include "support/fake_app.h"
#include "support/fake_clock.h"
#include "support/gate.h"
#include "support/test_env.h"

namespace tovalin {
namespace {

using testing::count;

// Calls "list_audio_devices" through the dispatcher, as a page does; it answers before returning.
shell::Reply list_audio_devices(shell::App& app, const Services& services) {
  return testing::call_command(app, services, "list_audio_devices", nlohmann::json::object());
}

TEST(ListAudioDevicesCommand, AnswersTheDeviceTextsOrTheErrorText) {
  testing::TempDir dir;
  testing::ScopedEnv path("PATH", dir.path().string());
  testing::TestServices fakes;
  testing::FakeApp app;
  EXPECT_EQ(list_audio_devices(app, fakes.services),
            fail("FFmpeg not found. Install ffmpeg or place it in the binaries directory."));

  const std::pair<const char*, shell::Reply> listings[] = {
      {"printf 'Auto-detected sources for pulse:\\n* a.monitor [Monitor of A] (none)\\n  b [B] "
       "(none)\\n'",
       nlohmann::ordered_json::array({"0: Monitor of A", "1: B"})},
      {"echo 'Cannot list sources: Generic error' >&2", nlohmann::ordered_json::array()},
      {"printf 'Auto-detected sources for pulse:\\nCannot list sources: Generic error in an "
       "external library\\n'",
       fail("Cannot list sources: Generic error in an external library")},
  };
  for (const auto& [script, answer] : listings) {
    testing::write_script(dir.path() / "ffmpeg", script);
    EXPECT_EQ(list_audio_devices(app, fakes.services), answer) << script;
  }
}

// Records the frames it is given into its output file; with `$ENCODER_WAITS`, the path of a Gate,
// it ends only once the gate is open after its input ends (without, the recording process is the
// encoder's own, so that a kill ends it). With `$ENCODER_FAILS`, it records `$ENCODER_TAKES` bytes,
// then, once the gate is open when it has one, writes that error as ffmpeg would and ends with
// status 1. Asked whether a file holds a frame, it answers whether the file holds anything.
constexpr const char* kEncoderScript = R"(for last; do :; done
case "$*" in *"-f null -") [ -s "$4" ]; exit ;; esac
gate() { [ -z "$ENCODER_WAITS" ] || /usr/bin/flock "$ENCODER_WAITS" /bin/true; }
if [ -n "$ENCODER_FAILS" ]; then
  /usr/bin/head -c "$ENCODER_TAKES" > "$last"; gate
  echo "[mp4 @ 0x55aa01] $ENCODER_FAILS" >&2; exit 1
fi
[ -z "$ENCODER_WAITS" ] && exec /bin/cat > "$last"
/bin/cat > "$last"; gate; exit 0)";

constexpr std::uintmax_t kFrameBytes =
    std::uintmax_t{100} * 100 * 4;  // of the 100 x 100 regions recorded here

class CaptureCommands : public ::testing::Test {
 protected:
  CaptureCommands() {
    testing::write_script(desk_.dir.path() / "ffmpeg", kEncoderScript);
    desk_.app.monitors = std::vector<shell::Monitor>{testing::monitor_at(0, 0, 2880, 1800)};
    desk_.save(Settings{});
    desk_.app.clock_in_use = &clock_;
  }
  ~CaptureCommands() override { EXPECT_TRUE(testing::no_children_within(10)); }

  // Starts a recording as the overlay does. The limits that the start waits for pass at once, up
  // to `longest`: by default the screen's clearing and the encoder's first second (no stand-in
  // encoder here ends by itself within it); the wait for the first frame ends when the encoder
  // takes it. No limit of a finish flow passes: each wait of a flow ends with what it waits for.
  Status start(double x, double y, double w, double h, std::optional<double> dpr = 1.0,
               Clock::duration longest = capture::kEncoderEarlyEnd) {
    testing::TimeFlies start_waits(clock_, {std::this_thread::get_id(), longest});
    return start_capture(desk_.app, desk_.services, x, y, w, h, dpr);
  }
  // Waits until the encoder of the recording started last has written a whole frame to its MP4,
  // the one that was not among the temporary files `before` it started.
  bool frame_reached_new_mp4(const std::vector<std::string>& before) {
    return testing::eventually([&] {
      for (const auto& name : desk_.temp_files()) {
        std::error_code gone;
        if (name.ends_with(".mp4") && std::ranges::find(before, name) == before.end() &&
            std::filesystem::file_size(desk_.dir.path() / "tmp" / name, gone) >= kFrameBytes) {
          return true;
        }
      }
      return false;
    });
  }
  // Waits until every task posted so far, finish flows included, has ended: a flow that should not
  // have run has run by then.
  void settle() { desk_.app.runtime().join(); }
  std::size_t images_asked() {
    std::lock_guard lock(desk_.screen->state->mutex);
    return desk_.screen->state->images_asked.size();
  }
  // Waits for as many finished flows as `flows` (each ends with one of two lines), then answers
  // the diagnostic lines so far.
  std::string wait_for_flows(int flows) {
    EXPECT_TRUE(testing::eventually([&] {
      auto log = log_so_far();
      return count(log, "[finish_capture] Done, hiding progress window") +
                 count(log, "[finish_capture] MP4 too small") >=
             flows;
    })) << log_so_far();
    return log_so_far();
  }
  std::string log_so_far() { return log_.text(); }

  testing::FakeClock clock_;  // outlives the flows, which the desk's runtime ends
  testing::CaptureDesk desk_;
  testing::StderrFile log_{desk_.dir.path() / "stderr.txt"};
};

TEST_F(CaptureCommands, StartRefusesBadSelectionsAndSettingsBeforeHidingAnything) {
  struct Case {
    double w, h;
    std::uint32_t fps;
    bool access;
    const char* error;
    bool main_hidden;
  };
  const Case cases[] = {
      {9, 100, 30, true, "Selection too small", false},
      {100, 9.4, 30, true, "Selection too small", false},
      {11, 41, 0, true, "FPS not configured", false},
      {11, 41, 30, false, "Screen recording permission not granted", false},
  };
  for (const auto& c : cases) {
    Settings settings;
    settings.fps = c.fps;
    desk_.save(settings);
    desk_.screen->preflight_answers_yes_from = c.access ? 1 : 1 << 30;
    auto main = desk_.window("main");
    main->visible = true;
    // A refusal opens the privacy settings: no opener is found on this search path.
    testing::ScopedEnv no_opener("PATH", desk_.dir.path().string());
    EXPECT_EQ(start(0, 0, c.w, c.h), fail(c.error)) << c.w << "x" << c.h << " fps " << c.fps;
    EXPECT_EQ(main->visible.value(), !c.main_hidden);
    EXPECT_FALSE(desk_.state.capture_active());
    EXPECT_TRUE(desk_.screen->state->images_asked.empty());
  }

  testing::FakeApp bare;
  EXPECT_EQ(start_capture(bare, desk_.services, 0, 0, 100, 100, 1.0),
            fail("Overlay window not found"));

  desk_.save(Settings{});
  desk_.screen->preflight_answers_yes_from = 1;
  {
    testing::ScopedEnv no_ffmpeg("PATH", (desk_.dir.path() / "tmp").string());
    EXPECT_EQ(start(0, 0, 100, 100),
              fail("Recording failed to start: FFmpeg not found. Install ffmpeg or place it in "
                   "the binaries directory."));
  }
  EXPECT_FALSE(desk_.window("main")->visible.value()) << "hidden before the encoder was tried";
  EXPECT_FALSE(desk_.window("overlay")->visible.value());
  EXPECT_FALSE(desk_.state.capture_active());
}

TEST_F(CaptureCommands, StartPutsUpTheOutlineAndThePillAndAnnouncesTheRecording) {
  struct Case {
    double x, y, w, h, dpr;
    nlohmann::json region;
    shell::PhysicalPosition pill;
  };
  const Case cases[] = {
      {50, 25, 200, 150, 2, {{"x", 100}, {"y", 50}, {"w", 400}, {"h", 300}}, {100, 66}},
      {1300, 300, 140, 50, 2, {{"x", 2600}, {"y", 600}, {"w", 280}, {"h", 100}}, {2480, 480}},
      {20, 300, 11, 41, 1, {{"x", 20}, {"y", 300}, {"w", 10}, {"h", 40}}, {0, 240}},
  };
  Settings settings;
  settings.hotkey = "Ctrl+Alt+R";
  desk_.save(settings);
  int flows = 0;
  for (const auto& c : cases) {
    desk_.app.emitted.clear();
    ASSERT_EQ(start(c.x, c.y, c.w, c.h, c.dpr), Status{}) << c.region.dump();
    EXPECT_TRUE(desk_.state.capture_active());
    auto started = desk_.state.recording_start_ms();
    ASSERT_TRUE(started);
    EXPECT_FALSE(desk_.window("main")->visible.value());
    EXPECT_FALSE(desk_.window("overlay")->visible.value());

    auto region = c.region;
    region["originX"] = 0;
    region["originY"] = 0;
    EXPECT_EQ(desk_.events("recording-region"),
              (std::vector<std::pair<std::string, nlohmann::json>>{{"recording-region", region}}));
    EXPECT_EQ(
        desk_.events("recording-timer-reset"),
        (std::vector<std::pair<std::string, nlohmann::json>>{{"recording-timer-reset", *started}}));

    auto outline = desk_.window("region-border");
    EXPECT_EQ(outline->inner.value(), (shell::PhysicalPosition{0, 0}));
    EXPECT_EQ(outline->size.value(), (shell::PhysicalSize{2880, 1800}));
    EXPECT_TRUE(outline->click_through && outline->on_top && outline->visible.value());
    int x = region["x"], y = region["y"], w = region["w"], h = region["h"];
    EXPECT_EQ(outline->shape, (std::vector<DesktopRect>{{x - 6, y - 6, w + 12, 6},
                                                        {x - 6, y + h, w + 12, 6},
                                                        {x - 6, y, 6, h},
                                                        {x + w, y, 6, h}}));
    auto pill = desk_.window("recording");
    EXPECT_EQ(pill->inner.value(), c.pill);
    EXPECT_TRUE(pill->visible.value());
    EXPECT_TRUE(testing::eventually(
        [&] { return desk_.notifier->shown.size() == std::size_t(flows + 1); }));
    EXPECT_EQ(desk_.notifier->shown.back(),
              (std::pair<std::string, std::string>{"Recording", "Press Ctrl+Alt+R to stop"}));

    ASSERT_EQ(stop_capture(desk_.app, desk_.services), Status{});
    EXPECT_FALSE(desk_.state.capture_active()) << "idle as soon as the stop is accepted";
    EXPECT_EQ(desk_.state.recording_start_ms(), std::nullopt);
    wait_for_flows(++flows);
    EXPECT_FALSE(pill->visible.value());
    EXPECT_FALSE(outline->visible.value());
  }
  EXPECT_EQ(stop_capture(desk_.app, desk_.services), fail("No active capture"));
}

TEST_F(CaptureCommands, StopsArrivingTogetherRunOneFinishFlow) {
  for (int round = 0; round < 3; ++round) {
    desk_.app.emitted.clear();
    auto before = desk_.temp_files();
    ASSERT_EQ(start(0, 0, 100, 100), Status{});
    ASSERT_TRUE(frame_reached_new_mp4(before)) << "the MP4 is not too small";
    std::promise<void> go;
    std::shared_future<void> ready = go.get_future().share();
    std::vector<std::future<bool>> stops;
    stops.reserve(8);
    for (int i = 0; i < 8; ++i) {
      stops.push_back(std::async(std::launch::async, [&, i] {
        ready.wait();
        if (i % 4 == 3) {
          toggle_capture(desk_.app, desk_.services);  // the shortcut
          return false;
        }
        return stop_capture(desk_.app, desk_.services).has_value();  // the pill and the command
      }));
    }
    go.set_value();
    int accepted = 0;
    for (auto& stop : stops) accepted += stop.get();
    wait_for_flows(round + 1);
    settle();
    auto log = log_so_far();
    EXPECT_EQ(count(log, "[finish_capture] Starting..."), round + 1);
    EXPECT_LE(accepted, 1);
    EXPECT_EQ(desk_.events("upload-progress").size(), 2u) << "5 and 20, once";
    desk_.window("overlay")->visible = false;
  }
  std::vector<std::string> mp4s;
  for (const auto& name : desk_.temp_files()) {
    if (name.ends_with(".mp4")) mp4s.push_back(name);
  }
  EXPECT_EQ(mp4s.size(), 3u) << "each recording kept its own file (signed out)";
}

TEST_F(CaptureCommands, ARecordingStartedWhileTheLastOneFinishesKeepsItsOwnEncoderAndFiles) {
  testing::Gate lingering(desk_.dir.path() / "lingering");
  testing::ScopedEnv waits("ENCODER_WAITS", lingering.path().string());
  ASSERT_EQ(start(0, 0, 100, 100), Status{});
  ASSERT_TRUE(frame_reached_new_mp4({}));
  ASSERT_EQ(stop_capture(desk_.app, desk_.services), Status{});
  // The old flow has hidden its windows and waits for its encoder, which lingers until let go.
  ASSERT_TRUE(testing::eventually(
      [&] { return count(log_so_far(), "[finish_capture] Stopping recording...") == 1; }));
  ASSERT_EQ(start(200, 200, 100, 100), Status{}) << "the overlay may open at once after a stop";
  EXPECT_EQ(count(log_so_far(), "[finish_capture] Recording stopped."), 0) << "still finishing";
  lingering.open();
  auto log = wait_for_flows(1);
  EXPECT_TRUE(desk_.state.capture_active()) << "the old flow left the new recording running";
  EXPECT_TRUE(desk_.window("recording")->visible.value()) << "the old flow hid only its own pill";
  std::size_t images = images_asked();
  EXPECT_TRUE(testing::eventually([&] { return images_asked() > images; }))
      << "its pump still runs";

  ASSERT_EQ(stop_capture(desk_.app, desk_.services), Status{});
  log = wait_for_flows(2);
  std::regex stopped(R"re(Recording stopped\. MP4: "([^"]+)")re");
  std::vector<std::string> paths;
  for (std::sregex_iterator at(log.begin(), log.end(), stopped), end; at != end; ++at)
    paths.push_back((*at)[1]);
  ASSERT_EQ(paths.size(), 2u) << log;
  EXPECT_NE(paths[0], paths[1]);
  for (const auto& path : paths) {
    EXPECT_GT(std::filesystem::file_size(path), 1024u) << path << " was written to its end";
  }
}

TEST_F(CaptureCommands, AnEncoderThatDiesAtTheStartAnswersItsReasonAndLeavesTheProgramIdle) {
  // It takes nothing, or the first frame only, and ends within its first second. Only the
  // screen's clearing passes: no time passes after the encoder's start, so that its end alone
  // must end the start's wait for that second.
  for (const char* takes : {"0", "40000"}) {
    testing::ScopedEnv fails("ENCODER_FAILS", "none: Input/output error");
    testing::ScopedEnv bytes("ENCODER_TAKES", takes);
    EXPECT_EQ(start(0, 0, 100, 100, 1.0, std::chrono::milliseconds(capture::kEncoderEarlyEnd) / 2),
              fail("Recording failed to start: none: Input/output error"));
    EXPECT_FALSE(desk_.state.capture_active());
    EXPECT_EQ(desk_.state.recording_start_ms(), std::nullopt);
    EXPECT_FALSE(desk_.window("recording")->visible.value_or(false)) << "no pill";
    EXPECT_FALSE(desk_.window("region-border")->visible.value_or(false)) << "no outline";
    EXPECT_TRUE(desk_.temp_files().empty());
    EXPECT_TRUE(testing::child_processes().empty());
    EXPECT_EQ(stop_capture(desk_.app, desk_.services), fail("No active capture"));
  }
  settle();
  EXPECT_EQ(count(log_so_far(), "[finish_capture] Starting..."), 0);
  EXPECT_TRUE(desk_.notifier->shown.empty());
}

TEST_F(CaptureCommands, AnEncoderThatFailsMidwayEndsTheRecordingAtOnceAndKeepsTheFile) {
  // The disk fills after ten frames, once the recording has started.
  testing::Gate disk_fills(desk_.dir.path() / "disk-fills");
  testing::ScopedEnv waits("ENCODER_WAITS", disk_fills.path().string());
  testing::ScopedEnv fails("ENCODER_FAILS",
                           "av_interleaved_write_frame(): No space left on device");
  testing::ScopedEnv bytes("ENCODER_TAKES", std::to_string(10 * kFrameBytes));
  ASSERT_EQ(start(0, 0, 100, 100), Status{});
  disk_fills.open();
  EXPECT_TRUE(testing::eventually([&] { return !desk_.state.capture_active(); }))
      << "the recording ends without a stop";
  auto log = wait_for_flows(1);
  EXPECT_EQ(desk_.state.recording_start_ms(), std::nullopt);
  EXPECT_FALSE(desk_.window("recording")->visible.value());
  EXPECT_FALSE(desk_.window("region-border")->visible.value());
  EXPECT_FALSE(desk_.window("progress")->visible.value());
  EXPECT_EQ(stop_capture(desk_.app, desk_.services), fail("No active capture"));

  auto files = desk_.temp_files();
  ASSERT_EQ(files.size(), 1u);
  auto kept = desk_.dir.path() / "tmp" / files[0];
  EXPECT_EQ(std::filesystem::file_size(kept), 10 * kFrameBytes);
  ASSERT_TRUE(testing::eventually([&] { return desk_.notifier->shown.size() == 2; }));
  EXPECT_EQ(desk_.notifier->shown[1], (std::pair<std::string, std::string>{
                                          "Recording failed",
                                          "Error: av_interleaved_write_frame(): No space left on "
                                          "device\nRecording kept at " +
                                              kept.string()}));
  EXPECT_NE(log.find("[finish_capture] Encoder failed: av_interleaved_write_frame(): No space "
                     "left on device\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(count(log, "[finish_capture] Starting..."), 1);
  EXPECT_EQ(desk_.events("upload-progress").size(), 1u) << "only the first phase";
}

TEST_F(CaptureCommands, StopsArrivingWhileTheEncoderDiesRunOneFinishFlow) {
  Settings settings;
  settings.output_format = "both";
  desk_.save(settings);
  for (int round = 0; round < 3; ++round) {
    auto before = desk_.temp_files();
    ASSERT_EQ(start(0, 0, 100, 100), Status{});
    ASSERT_TRUE(frame_reached_new_mp4(before)) << "the killed recording's file holds a frame";
    auto encoder = testing::child_processes();
    ASSERT_EQ(encoder.size(), 1u);
    std::promise<void> go;
    std::shared_future<void> ready = go.get_future().share();
    std::vector<std::future<void>> stops;
    stops.reserve(6);
    for (int i = 0; i < 6; ++i) {
      stops.push_back(std::async(std::launch::async, [&, i] {
        ready.wait();
        if (i % 3 == 2) {
          toggle_capture(desk_.app, desk_.services);
        } else {
          (void)stop_capture(desk_.app, desk_.services);
        }
      }));
    }
    ::kill(encoder[0], SIGKILL);
    go.set_value();
    for (auto& stop : stops) stop.get();
    wait_for_flows(round + 1);
    settle();
    auto log = log_so_far();
    EXPECT_EQ(count(log, "[finish_capture] Starting..."), round + 1);
    EXPECT_EQ(count(log,
                    "[finish_capture] Encoder failed: the encoder ended with signal: 9 "
                    "(SIGKILL)"),
              round + 1);
    desk_.window("overlay")->visible = false;
  }
  auto files = desk_.temp_files();
  EXPECT_EQ(files.size(), 3u) << "each killed recording's MP4 is kept, and no GIF is made";
  for (const auto& name : files) EXPECT_TRUE(name.ends_with(".mp4")) << name;
  std::vector<std::string> failed;
  for (const auto& [title, body] : desk_.notifier->shown) {
    if (title != "Recording") failed.push_back(title + ": " + body.substr(0, body.find('\n')));
  }
  EXPECT_EQ(failed, std::vector<std::string>(
                        3, "Recording failed: Error: the encoder ended with signal: 9 (SIGKILL)"));
}

TEST(CaptureCommandArgs, TheSelectionIsDecodedBeforeAnythingHappens) {
  testing::TestServices fakes;
  testing::FakeApp app;
  for (const char* command : {"start_capture", "take_screenshot"}) {
    std::promise<shell::Reply> answer;
    shell::Invoke call{command,
                       {{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}, {"dpr", "2"}},
                       nullptr,
                       [&](shell::Reply reply) { answer.set_value(std::move(reply)); }};
    ASSERT_TRUE(dispatch_command(std::move(call), app, fakes.services));
    EXPECT_EQ(answer.get_future().get(),
              fail(fmt::format("invalid args `dpr` for command `{}`: invalid type: string \"2\", "
                               "expected f64",
                               command)));
  }
}
}  // namespace
}  // namespace tovalin
