// Recording against ffmpeg's own x11grab, side by side in one run at the same encoder settings:
// how well the video keeps to real time (its duration against the wall time, and the spread of
// each frame's moment against its presentation time, read from a time-code window), and the
// processor time of the program, the encoder and the X server together. Median of three runs of
// 10 s for each row, on a desktop that a painter process keeps changing. Run inside
// scripts/with-desktop.sh (see README.md).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/timed_run.h"
#include "capture/recording.h"
#include "capture/stopping.h"
#include "platform/linux/desktop.h"
#include "platform/x11/screen_capture_x11.h"
#include "support/fake_app.h"
#include "support/foreign_window.h"
#include "support/time_code.h"
#include "support/x_test_window.h"

namespace {

using namespace std::chrono_literals;
using tovalin::Command;
using tovalin::Stdio;
namespace testing = tovalin::testing;

constexpr auto kLength = 10s;
constexpr int kRuns = 3;
constexpr int kCodeX = 200, kCodeY = 200;  // inside every region

struct Figures {
  double speed = 0;      // the video's duration over the wall time
  double spread_ms = 0;  // standard deviation of (moment shown - presentation time)
  double cpu_seconds = 0;
};

double seconds_of(const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; }

double cpu_of(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

// Processor seconds of the X server so far, from its /proc entry.
double x_server_cpu() {
  const char* pid = std::getenv("TOVALIN_XVFB_PID");
  if (!pid) return 0;
  std::ifstream stat(std::string("/proc/") + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long user = 0, system = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) user = std::stoul(field);
    if (index == 15) {
      system = std::stoul(field);
      break;
    }
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// This process, its waited-for children and the X server.
double cpu_so_far() { return cpu_of(RUSAGE_SELF) + cpu_of(RUSAGE_CHILDREN) + x_server_cpu(); }

double video_duration(const std::string& file) {
  auto streams = nlohmann::json::parse(testing::probe_streams(file))["streams"];
  return streams.empty() ? 0 : std::stod(streams[0]["duration"].get<std::string>());
}

// The spread of the moments the frames show against their presentation times, each taken from
// the video's first frame.
double spread_ms(const std::string& file) {
  auto times = testing::frame_times(file);
  auto codes = testing::decode_grey_part(file, kCodeX, kCodeY, testing::kTimeCodeWidth,
                                         testing::kTimeCodeBlock);
  std::vector<double> errors;
  std::optional<std::uint32_t> first;
  for (std::size_t n = 0; n < std::min(times.size(), codes.size()); ++n) {
    auto code = testing::read_time_code(codes[n]);
    if (!code) continue;
    if (!first) first = *code;
    errors.push_back(static_cast<double>(testing::time_code_difference(*code, *first)) -
                     (times[n] - times[0]) * 1000);
  }
  if (errors.empty()) return -1;
  double mean = 0, square = 0;
  for (double error : errors) mean += error;
  mean /= static_cast<double>(errors.size());
  for (double error : errors) square += (error - mean) * (error - mean);
  return std::sqrt(square / static_cast<double>(errors.size()));
}

// The program's way to record: the X screen and the system's devices.
struct Recorder {
  testing::FakeApp app;
  std::shared_ptr<tovalin::platform::ScreenCapture> screen =
      tovalin::platform::x11::make_screen_capture();
  std::unique_ptr<tovalin::platform::CaptureDevices> devices =
      tovalin::platform::linux_os::make_capture_devices();
};

Figures record_ours(Recorder& recorder, int width, int height, unsigned fps) {
  double cpu_before = cpu_so_far();
  auto recording = tovalin::capture::Recording::start(
      recorder.app, *recorder.screen, *recorder.devices, 0, 0, width, height, fps, "", 50, false);
  if (!recording) {
    std::fprintf(stderr, "start failed: %s\n", recording.error().c_str());
    std::exit(1);
  }
  auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kLength);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  (*recording)->halt();
  auto files = (*recording)->stop(recorder.app, "mp4");
  Figures figures;
  figures.cpu_seconds = cpu_so_far() - cpu_before;
  auto file = files.primary.string();
  figures.speed = video_duration(file) / wall;
  figures.spread_ms = spread_ms(file);
  std::filesystem::remove(files.primary);
  return figures;
}

Figures record_x11grab(int width, int height, unsigned fps) {
  auto file = std::filesystem::temp_directory_path() / "tovalin-bench-x11grab.mp4";
  double cpu_before = cpu_so_far();
  auto output =
      tovalin::output_with_timeout(Command{"ffmpeg",
                                           {"-hide_banner",
                                            "-loglevel",
                                            "error",
                                            "-f",
                                            "x11grab",
                                            "-draw_mouse",
                                            "0",
                                            "-framerate",
                                            std::to_string(fps),
                                            "-video_size",
                                            std::to_string(width) + "x" + std::to_string(height),
                                            "-i",
                                            std::string(std::getenv("DISPLAY")) + "+0,0",
                                            "-t",
                                            std::to_string(kLength.count()),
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
                                            "-y",
                                            file.string()},
                                           Stdio::Null,
                                           Stdio::Null,
                                           Stdio::Inherit},
                                   60, tovalin::SteadyClock{});
  Figures figures;
  figures.cpu_seconds = cpu_so_far() - cpu_before;
  if (output) {
    figures.speed = video_duration(file.string()) / static_cast<double>(kLength.count());
    figures.spread_ms = spread_ms(file.string());
  }
  std::filesystem::remove(file);
  return figures;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Figures median_of(const std::vector<Figures>& runs) {
  std::vector<double> speed, spread, cpu;
  for (const auto& run : runs) {
    speed.push_back(run.speed);
    spread.push_back(run.spread_ms);
    cpu.push_back(run.cpu_seconds);
  }
  return {median(speed), median(spread), median(cpu)};
}

// Keeps the whole screen changing: random rectangles, 60 times a second.
int paint_forever() {
  testing::TestWindow canvas(0, 0, 1920, 1080, "Bench canvas");
  std::mt19937 random(7);
  for (;;) {
    for (int i = 0; i < 40; ++i) {
      canvas.fill(random() % 1800, random() % 1000, 40 + random() % 300, 40 + random() % 200,
                  random() & 0xffffff);
    }
    std::this_thread::sleep_for(16ms);
  }
}

// The rows asked for on the command line (a part of a row's name each, such as "1280x720"), or all.
std::vector<std::string> wanted_rows;

bool wanted(const std::string& name) {
  return wanted_rows.empty() ||
         std::any_of(wanted_rows.begin(), wanted_rows.end(),
                     [&](auto& part) { return name.find(part) != std::string::npos; });
}

void row(Recorder& recorder, const char* what, int width, int height, unsigned fps) {
  if (!wanted(std::string(what) + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
              std::to_string(fps) + " fps")) {
    return;
  }
  std::vector<Figures> ours, grab;
  for (int run = 0; run < kRuns; ++run) {
    ours.push_back(record_ours(recorder, width, height, fps));
    grab.push_back(record_x11grab(width, height, fps));
  }
  auto a = median_of(ours), b = median_of(grab);
  std::printf(
      "%-28s %4dx%-4d %2u fps | ours: speed %.4fx, spread %5.1f ms, CPU %6.2f s | x11grab: "
      "speed %.4fx, spread %5.1f ms, CPU %6.2f s | CPU ratio %.2f\n",
      what, width, height, fps, a.speed, a.spread_ms, a.cpu_seconds, b.speed, b.spread_ms,
      b.cpu_seconds, a.cpu_seconds / b.cpu_seconds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--painter") return paint_forever();
  wanted_rows.assign(argv + 1, argv + argc);
  if (!std::getenv("TOVALIN_XVFB_PID")) std::fprintf(stderr, "X server CPU not counted\n");
  auto painter = tovalin::Child::spawn(
      Command{"/proc/self/exe", {"--painter"}, Stdio::Null, Stdio::Null, Stdio::Inherit});
  if (!painter) return 1;
  std::this_thread::sleep_for(1s);
  testing::TimeCodeWindow clock(kCodeX, kCodeY);

  Recorder recorder;
  row(recorder, "plain", 1920, 1080, 60);
  row(recorder, "plain", 1920, 1080, 30);
  row(recorder, "plain", 1280, 720, 60);
  {
    // The region outline as the recording flow makes it: one of the program's own transparent
    // windows over the whole desktop, first unshaped (every frame is composed around it), then
    // shaped to a ring around the region (its hole shows the screen as it is).
    testing::TestWindow outline(0, 0, 1920, 1080, "Region Border", true);
    row(recorder, "own outline, whole desktop", 1920, 1080, 60);
    outline.shape_to_ring(0, 0, 1280, 720, 4);
    row(recorder, "own outline, shaped to ring", 1280, 720, 60);
  }
  (void)painter->kill();
  (void)painter->wait();
}
