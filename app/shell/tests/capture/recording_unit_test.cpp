// Starting, pumping and stopping against a fake screen and scripted stand-ins for ffmpeg.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <span>
#include <thread>

#include "capture/encoder_command.h"
#include "capture/encoder_frames.h"
#include "capture/encoder_watch.h"
#include "capture/frame_pump.h"
#include "capture/permission.h"
#include "capture/recording.h"
#include "capture/stopping.h"
#include "capture/temp_files.h"
#include "platform/linux/desktop.h"
#include "platform/process_usage.h"
#include "support/fake_app.h"
#include "support/fake_clock.h"
#include "support/fake_screen.h"
#include "support/gate.h"
#include "support/test_env.h"

namespace tovalin::capture {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Records frames into the output file; as the GIF converter writes a stand-in GIF, or fails
// when $FAKE_GIF_FAILS is set.
constexpr const char* kEncoderScript = R"(for last; do :; done
case "$*" in
  *pipe:0*) /bin/cat > "$last" ;;
  *) if [ -n "$FAKE_GIF_FAILS" ]; then echo "bad input" >&2; exit 1; fi; echo GIF89a > "$last" ;;
esac)";

class Recording : public ::testing::Test {
 protected:
  Recording() : path_("PATH", dir_.path().string()), tmp_("TMPDIR", dir_.path().string()) {
    app_.clock_in_use = &clock_;
  }
  ~Recording() override { EXPECT_TRUE(testing::no_children_within(2)); }

  void install_ffmpeg(const std::string& body) {
    testing::write_script(dir_.path() / "ffmpeg", body);
  }
  // Starts a recording and keeps it as the one the test stops.
  Status start(std::int32_t w = 100, std::int32_t h = 40) {
    auto started =
        capture::Recording::start(app_, *screen_, *devices_, 0, 0, w, h, 30, "", 50, false);
    if (!started) return fail(started.error());
    recording_ = *started;
    return {};
  }
  RecordingFiles stop(std::string_view format) { return recording_->stop(app_, format); }
  // Waits until the encoder has written `frames` whole frames of w x h to the recording's MP4.
  bool frames_reached_the_file(std::uintmax_t frames, std::uintmax_t w = 100,
                               std::uintmax_t h = 40) {
    return testing::eventually([&] {
      std::error_code none_yet;
      return fs::file_size(recording_->outputs().mp4, none_yet) >=
             frames * encoder_frame_bytes(w, h);
    });
  }
  std::vector<fs::path> captures() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().filename().string().starts_with("quessel-capture-"))
        found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  testing::TempDir dir_;
  testing::ScopedEnv path_;
  testing::ScopedEnv tmp_;
  testing::FakeApp app_;
  // The recording's limits pass only when a test moves this clock; its own waits are in real time.
  testing::FakeClock clock_;
  SteadyClock real_time_;
  std::shared_ptr<testing::FakeScreen> screen_ = std::make_shared<testing::FakeScreen>();
  std::unique_ptr<platform::CaptureDevices> devices_ = platform::linux_os::make_capture_devices();
  std::shared_ptr<capture::Recording> recording_;
};

TEST_F(Recording, WithoutFfmpegNothingStartsAndNothingWasRecorded) {
  EXPECT_EQ(start(),
            fail("FFmpeg not found. Install ffmpeg or place it in the binaries directory."));
  EXPECT_TRUE(screen_->state->images_asked.empty()) << "no pump ran";
}

TEST_F(Recording, AMissingTemporaryFolderFailsTheStartWithTheReason) {
  install_ffmpeg(kEncoderScript);
  auto missing = dir_.path() / "missing";
  testing::ScopedEnv tmp("TMPDIR", missing.string());
  auto status = start();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "the temporary folder " + missing.string() +
                                " cannot be used: No such file or directory");
  EXPECT_TRUE(testing::child_processes().empty()) << "no encoder was started";
  EXPECT_TRUE(screen_->state->images_asked.empty()) << "no pump ran";
}

TEST(TempFiles, ACaptureFileIsMadeNewAndItsOwnersOnly) {
  testing::TempDir dir;
  testing::ScopedUmask none(0);  // the mode is the file's own, not the umask's
  auto fresh = dir.path() / "quessel-capture-a.mp4";
  EXPECT_TRUE(create_private_file(fresh));
  EXPECT_EQ(testing::file_mode(fresh), 0600);
  EXPECT_EQ(fs::file_size(fresh), 0u);

  // Something already at the name is not this capture's: it is refused and left as it is.
  auto taken = dir.path() / "quessel-capture-b.mp4";
  std::ofstream(taken) << "someone else's";
  auto link = dir.path() / "quessel-capture-c.mp4";
  fs::create_symlink(dir.path() / "elsewhere.mp4", link);
  for (const auto& path : {fresh, taken, link}) {
    auto created = create_private_file(path);
    ASSERT_FALSE(created) << path;
    EXPECT_EQ(created.error(), path.string() + " cannot be created: File exists");
  }
  std::ifstream kept(taken);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone else's");
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.mp4")) << "no file where the link points";
}

TEST_F(Recording, LogsTheRegionInPointsAndPixels) {
  install_ffmpeg(kEncoderScript);
  app_.add_window("overlay")->scale = 2.0;
  ::testing::internal::CaptureStderr();
  auto recording =
      capture::Recording::start(app_, *screen_, *devices_, 100, 50, 801, 600, 30, "", 50, false);
  ASSERT_TRUE(recording);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[recording] CoreGraphics capture 400x300 @ (50,25) \u2192 ffmpeg rawvideo 800x600\n");
  (*recording)->stop(app_, "mp4");
}

TEST_F(Recording, WritesWholeFramesOfTheEncodersSizeWhateverTheImageSize) {
  install_ffmpeg(kEncoderScript);
  for (auto [image_w, image_h] :
       {std::pair{100u, 40u}, std::pair{64u, 48u}, std::pair{120u, 30u}}) {
    screen_->state->image_width = image_w;
    screen_->state->image_height = image_h;
    ASSERT_TRUE(start(100, 40));
    ASSERT_TRUE(frames_reached_the_file(3));
    auto files = stop("mp4");
    auto size = fs::file_size(files.primary);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(size % encoder_frame_bytes(100, 40), 0u) << image_w << "x" << image_h;
    fs::remove(files.primary);
  }
}

TEST_F(Recording, TheProgramCanEndWhileARecordingRuns) {
  install_ffmpeg(kEncoderScript);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!start()) std::exit(3);
        if (!frames_reached_the_file(2)) std::exit(4);  // the pump and the encoder are at work
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Recording, AStopWhileTheEncoderHangsIsBoundedByTheEncodersWait) {
  install_ffmpeg("exec /bin/sleep 1000");
  screen_->state->image_width = 512;
  screen_->state->image_height = 512;  // 1 MiB a frame: the pipe fills at once
  testing::TimeFlies time_flies(clock_);
  ASSERT_TRUE(start(512, 512));
  auto started = clock_.now();
  stop("mp4");
  auto took = clock_.now() - started;
  EXPECT_GE(took, 4500ms) << "the encoder is given about 5 s";
  EXPECT_LT(took, 8s);
  EXPECT_TRUE(testing::child_processes().empty()) << "the hanging encoder was killed and reaped";
}

TEST_F(Recording, AStopWaitsForAnEncoderThatIsStillWorkingOnTheFile) {
  // Takes the frames, then works for longer than an idle encoder is given before it is killed,
  // and only then ends the file.
  install_ffmpeg(R"(for last; do :; done
/bin/cat > "$last"
exec /usr/bin/perl -MTime::HiRes=time -e 'my $end = time + 1.5; 1 while time < $end;
  open my $file, ">>", $ARGV[0] or die; print $file "finished"' "$last")");
  ASSERT_TRUE(start());
  auto children = testing::child_processes();
  ASSERT_EQ(children.size(), 1u);
  // The time passes only while the encoder works: a second for each look of the stop's that comes
  // after the encoder has used more of the processor, until it has worked through more seconds
  // than an idle encoder is given; then it goes on working, in real time, until it ends.
  std::jthread time_passes_as_it_works([&](std::stop_token stop) {
    auto used = platform::processor_time(children[0]);
    for (auto passed = 0s; passed < 8s && !stop.stop_requested();) {
      if (!clock_.next_deadline(100ms)) continue;
      auto now_used = platform::processor_time(children[0]);
      if (!now_used) return;  // it has ended
      if (used && *now_used > *used) {
        clock_.advance(1s);
        passed += 1s;
      }
      used = now_used;
    }
  });
  auto began = clock_.now();
  auto files = stop("mp4");
  EXPECT_GE(clock_.now() - began, 8s) << "the encoder worked past the time an idle one is given";
  std::ifstream mp4(files.primary, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(mp4)), {});
  EXPECT_TRUE(written.ends_with("finished")) << "the encoder was killed while it worked";
  EXPECT_TRUE(testing::child_processes().empty());
}

TEST_F(Recording, TheEncoderGivesWayToTheGrabs) {
  install_ffmpeg(kEncoderScript);
  ASSERT_TRUE(start());
  auto children = testing::child_processes();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(children[0])), kEncoderNiceness);
  stop("mp4");
}

TEST_F(Recording, AnEncoderThatAlreadyEndedIsNotWaitedFor) {
  install_ffmpeg("exit 0");
  ASSERT_TRUE(start());
  ASSERT_TRUE(recording_->encoder_watch().wait_until_ended(real_time_, real_time_.after(20s)));
  auto started = std::chrono::steady_clock::now();
  stop("mp4");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(Recording, OutcomesOfEachFormat) {
  install_ffmpeg(kEncoderScript);
  struct Case {
    const char* format;
    bool conversion_fails;
    const char* primary;  // extension
    bool secondary;
    std::vector<const char*> left;  // extensions of the files left
  };
  const Case cases[] = {
      {"mp4", false, ".mp4", false, {".mp4"}},     {"gif", false, ".gif", false, {".gif"}},
      {"gif", true, ".mp4", false, {".mp4"}},      {"both", false, ".mp4", true, {".gif", ".mp4"}},
      {"", false, ".mp4", true, {".gif", ".mp4"}}, {"both", true, ".mp4", false, {".mp4"}},
  };
  for (const auto& c : cases) {
    std::optional<testing::ScopedEnv> failing;
    if (c.conversion_fails) failing.emplace("FAKE_GIF_FAILS", "1");
    ASSERT_TRUE(start());
    ASSERT_TRUE(frames_reached_the_file(1));
    ::testing::internal::CaptureStderr();
    auto files = stop(c.format);
    auto log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(files.primary.extension(), c.primary) << c.format;
    EXPECT_EQ(files.secondary.has_value(), c.secondary) << c.format;
    std::vector<std::string> left;
    for (const auto& file : captures()) left.push_back(file.extension());
    EXPECT_EQ(left, std::vector<std::string>(c.left.begin(), c.left.end())) << c.format;
    EXPECT_EQ(log, c.conversion_fails ? "GIF conversion failed: bad input\n\n" : "") << c.format;
    for (const auto& file : captures()) fs::remove(file);
  }
}

TEST_F(Recording, AMissingConverterIsLoggedAndLeavesTheMp4) {
  install_ffmpeg(kEncoderScript);
  ASSERT_TRUE(start());
  ASSERT_TRUE(frames_reached_the_file(1)) << "the encoder has read its script and opened its file";
  fs::remove(dir_.path() / "ffmpeg");
  ::testing::internal::CaptureStderr();
  auto files = stop("gif");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "FFmpeg not found for GIF conversion: FFmpeg not found. Install ffmpeg or place it in "
            "the binaries directory.\n");
  EXPECT_EQ(files.primary.extension(), ".mp4");
  EXPECT_EQ(captures().size(), 1u);
  EXPECT_EQ(stop("mp4"), (RecordingFiles{files.primary, std::nullopt}))
      << "a second stop works on the same paths";
}

TEST_F(Recording, AnEncoderThatEndsInItsFirstSecondFailsTheStartWithItsReason) {
  const std::pair<const char*, const char*> cases[] = {
      // It cannot open an input, before it takes the first frame.
      {"echo '[pulse @ 0x55d0c0ffee00] none: Input/output error' >&2; exit 1",
       "none: Input/output error"},
      // It takes the first frame, and then ends without a word.
      {"for last; do :; done; echo > \"$last\"; /usr/bin/head -c 16000 > /dev/null; exit 0",
       "the encoder ended with exit status: 0"},
  };
  for (auto [script, reason] : cases) {
    install_ffmpeg(script);
    ASSERT_TRUE(start());
    EXPECT_EQ(recording_->confirm_start(), fail(reason)) << script;
    EXPECT_TRUE(testing::child_processes().empty()) << "the encoder was reaped";
    EXPECT_TRUE(captures().empty()) << "nothing of the start is left";
    EXPECT_EQ(screen_->state->sessions_open, 0) << "the pump has ended and let go of the screen";
  }
}

TEST_F(Recording, AnEncoderThatFailsMidwayLeavesItsFileUnconvertedWithItsReason) {
  const std::pair<const char*, const char*> cases[] = {
      // The disk fills after ten frames, once the start is confirmed: ffmpeg says why and ends.
      {R"(for last; do :; done; /usr/bin/head -c 160000 > "$last"
/usr/bin/flock "$START_CONFIRMED" /bin/true
echo '[mp4 @ 0x5581aa] av_interleaved_write_frame(): No space left on device' >&2
echo '    Last message repeated 3 times' >&2; exit 1)",
       "av_interleaved_write_frame(): No space left on device"},
      // Killed from outside while it takes frames.
      {R"(for last; do :; done; exec /bin/cat > "$last")",
       "the encoder ended with signal: 9 (SIGKILL)"},
  };
  for (auto [script, reason] : cases) {
    install_ffmpeg(script);
    testing::Gate confirmed(dir_.path() / "confirmed");
    testing::ScopedEnv waits("START_CONFIRMED", confirmed.path().string());
    ASSERT_TRUE(start());
    std::optional<testing::TimeFlies> time_flies(clock_);
    ASSERT_EQ(recording_->confirm_start(), Status{}) << "it runs past its first second";
    time_flies.reset();
    confirmed.open();
    if (std::string_view(reason).find("SIGKILL") != std::string_view::npos) {
      ASSERT_TRUE(frames_reached_the_file(1));
      auto children = testing::child_processes();
      ASSERT_EQ(children.size(), 1u);
      ::kill(children[0], SIGKILL);
    }
    ASSERT_TRUE(recording_->encoder_watch().wait_until_ended(real_time_, real_time_.after(20s)));
    auto files = stop("both");
    EXPECT_EQ(files.primary.extension(), ".mp4") << script;
    EXPECT_EQ(files.secondary, std::nullopt) << "no GIF is made of an unfinished file";
    EXPECT_EQ(files.encoder_failure, std::optional<std::string>(reason));
    EXPECT_EQ(captures(), std::vector<fs::path>{files.primary}) << "the file stays";
    EXPECT_GT(fs::file_size(files.primary), 0u);
    fs::remove(files.primary);
  }
}

TEST(EncoderFailure, TheFirstErrorLineOrHowTheEncoderEnded) {
  struct Case {
    int wait_status;
    const char* error_text;
    const char* reason;
  };
  const Case cases[] = {
      {1 << 8,
       "[mp4 @ 0x55aa] Error writing: No space left on device\n    Last message repeated 7 "
       "times\nError closing file x.mp4: No space left on device\n",
       "Error writing: No space left on device"},
      {1 << 8, "\n  \nno-such-source: No such process\r\n", "no-such-source: No such process"},
      {1 << 8, "", "the encoder ended with exit status: 1"},
      {SIGKILL, "", "the encoder ended with signal: 9 (SIGKILL)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoder_failure_reason(ExitStatus(c.wait_status), c.error_text), c.reason);
  }
}

PumpHandover handover(int input, const std::shared_ptr<testing::FakeScreenState>& state,
                      std::chrono::nanoseconds interval, std::uint32_t width, std::uint32_t height,
                      bool show_cursor = false) {
  state->image_width = width;
  state->image_height = height;
  return PumpHandover{interval,
                      0,
                      0,
                      double(width),
                      double(height),
                      width,
                      height,
                      UniqueFd(input),
                      show_cursor,
                      std::make_unique<testing::FakeSession>(state),
                      [](bool) {}};
}

// What the pump tells of its clock, as a future.
std::future<bool> clock_start_of(PumpHandover& handover) {
  auto told = std::make_shared<std::promise<bool>>();
  handover.clock_started = [told](bool started) { told->set_value(started); };
  return told->get_future();
}

// The luma of a grey of `level` in the encoder's frames, as the pump converts it.
std::uint8_t luma_of_grey(std::uint8_t level) {
  auto frames = EncoderFrames::create(2, 2);
  std::vector<std::uint8_t> grey(std::size_t{2} * 2 * 4, level);
  frames->convert(grey);
  return frames->lend()[0];
}

// The stamp of a stamped image's frame (the image's number modulo 128), read from its luma.
std::uint8_t stamp_of(std::uint8_t luma) {
  static const auto stamps = [] {
    std::array<std::uint8_t, 256> found{};
    found.fill(0xff);
    for (unsigned stamp = 0; stamp < 128; ++stamp)
      found[luma_of_grey(static_cast<std::uint8_t>(2 * stamp))] = static_cast<std::uint8_t>(stamp);
    return found;
  }();
  EXPECT_NE(stamps[luma], 0xff) << "no stamp has the luma " << int{luma};
  return stamps[luma];
}

// Reads whole frames of w x h from the pump's pipe on a thread of its own, as an encoder would,
// once told to begin; keeps each frame's stamp. An encoder that stalls after its first frame, as
// x264 does while it starts, reads nothing more for `stall`.
class FrameReader {
 public:
  FrameReader(int input, std::size_t w, std::size_t h, std::chrono::milliseconds stall = 0ms)
      : input_(input), frame_(encoder_frame_bytes(w, h)), stall_(stall) {}
  ~FrameReader() {
    if (thread_.joinable()) thread_.join();
  }
  void begin() {
    thread_ = std::thread([this] {
      for (;;) {
        std::size_t at = 0;
        while (at < frame_.size()) {
          auto got = ::read(input_.get(), frame_.data() + at, frame_.size() - at);
          if (got <= 0) return;
          at += static_cast<std::size_t>(got);
        }
        bool first = false;
        {
          std::lock_guard lock(mutex_);
          stamps_.push_back(stamp_of(frame_[0]));
          first = stamps_.size() == 1;
        }
        if (first) std::this_thread::sleep_for(stall_);
      }
    });
  }
  // Waits for the pipe's end, once the pump has closed it.
  std::vector<std::uint8_t> stamps() {
    thread_.join();
    return stamps_;
  }

 private:
  UniqueFd input_;
  std::vector<std::uint8_t> frame_;
  std::chrono::milliseconds stall_;
  std::mutex mutex_;
  std::vector<std::uint8_t> stamps_;
  std::thread thread_;
};

using TestClock = std::chrono::steady_clock;

// The frames a pump must write: the first one, then one for every interval from the clock's start
// to the stop. The start lies between `clock_before` (before the encoder could take anything) and
// `clock_seen` (the pump told it), the stop between setting the flag and the pump's end; either
// side gets one frame to spare.
void expect_one_frame_per_interval(std::size_t frames, std::chrono::milliseconds interval,
                                   TestClock::time_point clock_before,
                                   TestClock::time_point clock_seen, TestClock::time_point stop_set,
                                   TestClock::time_point ended) {
  auto intervals = [&](auto from, auto to) {
    return std::chrono::duration<double>(to - from) / std::chrono::duration<double>(interval);
  };
  EXPECT_GE(static_cast<double>(frames), 1 + std::floor(intervals(clock_seen, stop_set)) - 1);
  EXPECT_LE(static_cast<double>(frames), 1 + std::ceil(intervals(clock_before, ended)) + 1);
}

// Every frame shows the same image as the one before or a later one, never an earlier one.
int repeats_in_order(const std::vector<std::uint8_t>& stamps) {
  int repeats = 0;
  for (std::size_t i = 1; i < stamps.size(); ++i) {
    auto step = (stamps[i] - stamps[i - 1] + 128) % 128;
    EXPECT_LT(step, 64) << "frame " << i << " shows an earlier image";
    if (step == 0) ++repeats;
  }
  return repeats;
}

TEST(FramePump, TheClockStartsWhenTheEncoderTakesTheFirstFrame) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto state = std::make_shared<testing::FakeScreenState>();
  state->stamp_images = true;
  std::stop_source stop;
  auto pumped = handover(fds[1], state, 10ms, 64, 48);
  auto clock_started = clock_start_of(pumped);
  std::thread pump([&] { frame_pump(stop.get_token(), std::move(pumped)); });
  FrameReader reader(fds[0], 64, 48);

  // An encoder still starting up: nothing is taken, so the clock waits and no frame piles up.
  EXPECT_EQ(clock_started.wait_for(300ms), std::future_status::timeout);
  auto clock_before = TestClock::now();
  reader.begin();
  ASSERT_EQ(clock_started.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(clock_started.get());
  auto clock_seen = TestClock::now();
  std::this_thread::sleep_for(500ms);
  auto stop_set = TestClock::now();
  stop.request_stop();
  pump.join();
  auto ended = TestClock::now();
  auto stamps = reader.stamps();
  ASSERT_FALSE(stamps.empty());
  EXPECT_EQ(stamps[0], 1) << "the first frame is the first image";
  expect_one_frame_per_interval(stamps.size(), 10ms, clock_before, clock_seen, stop_set, ended);
  EXPECT_EQ(state->images_in_place, state->images_asked.size())
      << "every image is grabbed straight into a buffer of the queue";
}

// The process's resident memory, in bytes.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(FramePump, MakesTheWholeQueueBeforeTheClockWhenTheEncoderStartsLate) {
  // 1 MiB frames at 50 a second: the queue holds a second, 50 MiB.
  constexpr std::size_t kQueue = 50u << 20;
  for (bool late : {false, true}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto state = std::make_shared<testing::FakeScreenState>();
    std::stop_source stop;
    auto pumped = handover(fds[1], state, 20ms, 512, 512);
    pumped.encoder_starts_late = late;
    auto clock_started = clock_start_of(pumped);
    const auto before = resident_bytes();
    std::thread pump([&] { frame_pump(stop.get_token(), std::move(pumped)); });
    FrameReader reader(fds[0], 512, 512);
    // The encoder has not taken the first frame: the clock waits while the memory is made.
    auto made = [&] { return resident_bytes() - before; };
    if (late) (void)testing::eventually([&] { return made() >= kQueue; }, 10);
    // Else the first buffers' memory is made before the first grab, and the pump then waits for
    // the encoder to take that frame.
    ASSERT_TRUE(late || testing::eventually([&] {
                  std::lock_guard lock(state->mutex);
                  return !state->images_asked.empty();
                }));
    EXPECT_EQ(clock_started.wait_for(0ms), std::future_status::timeout);
    if (late) {
      EXPECT_GE(made(), kQueue) << "every buffer is made before the clock starts";
    } else {
      EXPECT_LT(made(), kQueue / 4) << "a few buffers are made, not the whole queue";
    }
    reader.begin();
    ASSERT_EQ(clock_started.wait_for(30s), std::future_status::ready);
    stop.request_stop();
    pump.join();
    reader.stamps();
  }
}

TEST(FramePump, MissedIntervalsAndAStalledEncoderKeepOneFramePerInterval) {
  struct Case {
    const char* what;
    unsigned slow_every;              // every n-th grab takes 3.5 intervals
    std::chrono::milliseconds stall;  // the encoder takes nothing after its first frame
    std::chrono::milliseconds length;
  };
  // 1024 x 704 frames, more than the pipe holds: a stalled encoder holds up the writes at once.
  // The pump queues a second of images (50 at 20 ms).
  const Case cases[] = {
      {"a quarter of the grabs late", 4, 0ms, 1000ms},
      {"a stall shorter than the queue", 0, 600ms, 1200ms},
      {"a stall longer than the queue", 0, 2500ms, 3500ms},
  };
  constexpr auto kInterval = 20ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto state = std::make_shared<testing::FakeScreenState>();
    state->stamp_images = true;
    state->slow_image_every = c.slow_every;
    state->slow_image_takes = kInterval * 7 / 2;
    std::stop_source stop;
    auto pumped = handover(fds[1], state, kInterval, 1024, 704);
    auto clock_started = clock_start_of(pumped);
    FrameReader reader(fds[0], 1024, 704, c.stall);
    auto clock_before = TestClock::now();
    reader.begin();
    std::thread pump([&] { frame_pump(stop.get_token(), std::move(pumped)); });
    ASSERT_EQ(clock_started.wait_for(30s), std::future_status::ready);
    auto clock_seen = TestClock::now();
    if (c.stall > 1s) {
      // Well inside the stall (which ends 2.5 s after the first frame at the earliest), once the
      // queue could have filled.
      std::this_thread::sleep_until(clock_before + 1600ms);
      std::lock_guard lock(state->mutex);
      // The queue's 50 buffers, besides the first image and one more, converted for the frames
      // that the pipe holds, whose buffers went back to the queue.
      EXPECT_LE(state->images_asked.size(), 52u)
          << "a full queue grabs nothing until a buffer is free: the memory stays bounded";
    }
    std::this_thread::sleep_until(clock_seen + c.length);
    auto stop_set = TestClock::now();
    stop.request_stop();
    pump.join();
    auto ended = TestClock::now();
    auto stamps = reader.stamps();
    // Real time kept: one frame per interval however late the grabs or the encoder.
    expect_one_frame_per_interval(stamps.size(), kInterval, clock_before, clock_seen, stop_set,
                                  ended);
    int repeats = repeats_in_order(stamps);
    if (c.slow_every) {
      // A late grab's image, or the one before it, stands in for the intervals it missed.
      EXPECT_GE(repeats, static_cast<int>(stamps.size()) / 4);
    }
    if (c.stall > 0ms && c.stall < 1s) {
      // The frames due while the encoder stalled were grabbed then, each its own image, although
      // they reached the encoder afterwards.
      auto due_in_stall = static_cast<std::size_t>(c.stall / kInterval);
      ASSERT_GT(stamps.size(), due_in_stall + 1);
      std::vector<std::uint8_t> in_stall(
          stamps.begin() + 1, stamps.begin() + 1 + static_cast<std::ptrdiff_t>(due_in_stall));
      EXPECT_LE(repeats_in_order(in_stall), static_cast<int>(due_in_stall) / 2);
    }
  }
}

TEST(FramePump, EndsByItselfWhenTheEncoderGoes) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto state = std::make_shared<testing::FakeScreenState>();
  std::stop_source stop;
  auto pump = std::async(std::launch::async, [&] {
    frame_pump(stop.get_token(), handover(fds[1], state, 10ms, 64, 48));
  });
  std::vector<char> frame(encoder_frame_bytes(64, 48));
  ASSERT_EQ(::read(fds[0], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  ::close(fds[0]);
  EXPECT_EQ(pump.wait_for(2s), std::future_status::ready) << "the pump must not wait for a stop";
  EXPECT_FALSE(stop.stop_requested());
}

TEST(FramePump, MarksThePointerOnlyWhenAskedAndInside) {
  for (bool show_cursor : {false, true}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto state = std::make_shared<testing::FakeScreenState>();
    state->pointer = platform::Point{32, 24};
    std::stop_source stop;
    std::thread pump(
        [&] { frame_pump(stop.get_token(), handover(fds[1], state, 10ms, 64, 48, show_cursor)); });
    std::vector<std::uint8_t> frame(encoder_frame_bytes(64, 48));
    ASSERT_EQ(::read(fds[0], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    stop.request_stop();
    ::close(fds[0]);
    pump.join();
    // The mark is white, the image a dark grey: the pixel under the pointer is far brighter.
    EXPECT_EQ(frame[std::size_t{24} * 64 + 32] > frame[0] + 0x40, show_cursor);
    EXPECT_EQ(frame[0], luma_of_grey(0x40));
  }
}

TEST(FramePump, LentFramesReachASlowEncoderWhole) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto state = std::make_shared<testing::FakeScreenState>();
  state->stamp_images = true;
  std::stop_source stop;
  std::thread pump([&] {
    // 1024 x 704 frames are larger than the pipe, so they are lent to it.
    frame_pump(stop.get_token(), handover(fds[1], state, 1ms, 1024, 704));
  });
  // An encoder slower than the pump: the pump's next image is made while this one is still read.
  std::vector<std::uint8_t> frame(encoder_frame_bytes(1024, 704));
  const auto luma = std::span(frame).first(std::size_t{1024} * 704);
  const auto chroma = std::span(frame).subspan(luma.size());
  for (int count = 0; count < 6; ++count) {
    for (std::size_t at = 0; at < frame.size();) {
      auto got = ::read(fds[0], frame.data() + at,
                        std::min<std::size_t>(std::size_t{64} * 1024, frame.size() - at));
      ASSERT_GT(got, 0);
      at += static_cast<std::size_t>(got);
      std::this_thread::sleep_for(2ms);
    }
    // One grey image throughout: one luma, and no colour.
    EXPECT_TRUE(std::all_of(luma.begin(), luma.end(), [&](auto y) { return y == luma[0]; }) &&
                std::all_of(chroma.begin(), chroma.end(), [](auto c) { return c == 128; }))
        << "frame " << count << " was changed while in the pipe";
  }
  stop.request_stop();
  ::close(fds[0]);
  pump.join();
}

class Permission : public Recording {
 protected:
  std::unique_ptr<platform::ProcessLauncher> launcher_ =
      platform::linux_os::make_process_launcher();
  std::shared_ptr<testing::RecordingNotifier> notifier_ =
      std::make_shared<testing::RecordingNotifier>();
};

TEST_F(Permission, GrantedAccessChangesNothing) {
  screen_->preflight_answers_yes_from = 1;
  auto overlay = app_.add_window("overlay");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(ensure_capture_permission(app_, *screen_, *launcher_, *notifier_));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(screen_->requests, 0);
  EXPECT_TRUE(overlay->calls.empty());
}

TEST_F(Permission, TheSecondCheckDecides) {
  struct Case {
    bool request_answer;
    int yes_from;  // the preflight that first says yes; 0 for never
    const char* log;
    bool granted;
  };
  const Case cases[] = {
      {true, 2, "[startup] CGRequestScreenCaptureAccess() -> true\n", true},
      {true, 0, "[startup] CGRequestScreenCaptureAccess() -> true\n", false},
      {false, 0, "[startup] CGRequestScreenCaptureAccess() -> false\n", false},
  };
  testing::write_script(dir_.path() / "xdg-open",
                        "echo \"$@\" >> \"$(/usr/bin/dirname \"$0\")/opened\"");
  for (const auto& c : cases) {
    auto screen = std::make_shared<testing::FakeScreen>();
    screen->request_answer = c.request_answer;
    screen->preflight_answers_yes_from = c.yes_from;
    testing::FakeApp app;
    auto notifier = std::make_shared<testing::RecordingNotifier>();
    auto overlay = app.add_window("overlay");
    overlay->visible = true;
    ::testing::internal::CaptureStderr();
    auto status = ensure_capture_permission(app, *screen, *launcher_, *notifier);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log);
    EXPECT_EQ(status.has_value(), c.granted);
    if (c.granted) {
      EXPECT_TRUE(overlay->calls.empty());
      continue;
    }
    EXPECT_EQ(status, fail("Screen recording permission not granted"));
    EXPECT_EQ(overlay->calls, std::vector<std::string>{"hide"});
    ASSERT_EQ(notifier->shown.size(), 1u);
    EXPECT_EQ(notifier->shown[0].first, "Screen recording access needed");
    EXPECT_TRUE(notifier->shown[0].second.starts_with("macOS is blocking Tovalin"));
  }
  ASSERT_TRUE(testing::no_children_within(2));
  std::ifstream opened(dir_.path() / "opened");
  std::string line;
  int count = 0;
  while (std::getline(opened, line)) {
    EXPECT_EQ(line,
              "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
    ++count;
  }
  EXPECT_EQ(count, 2) << "the privacy settings open once for each refusal";
}

TEST_F(Permission, WithoutOverlayOrOpenerTheRefusalStillFails) {
  EXPECT_EQ(ensure_capture_permission(app_, *screen_, *launcher_, *notifier_),
            fail("Screen recording permission not granted"));
  EXPECT_EQ(notifier_->shown.size(), 1u);
}

}  // namespace
}  // namespace tovalin::capture
