// Recording cost against ffmpeg's own x11grab: frames delivered and CPU seconds (program and
// ffmpeg together) for full-screen and 720p regions at 30 and 60 fps, 10 s each, on a desktop that
// a painter process keeps changing. Run inside scripts/with-desktop.sh (see README.md).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "capture/encoder_command.h"
#include "capture/recording.h"
#include "capture/stopping.h"
#include "capture/timed_run.h"
#include "platform/x11/screen_capture_x11.h"
#include "support/fake_app.h"
#include "support/x_test_window.h"

namespace {

using namespace std::chrono_literals;
using tovalin::capture::Command;
using tovalin::capture::Stdio;

constexpr auto kLength = 10s;

struct Figures {
  long frames = 0;
  double cpu_seconds = 0;      // the program and ffmpeg together
  double program_seconds = 0;  // the program alone
};

double seconds_of(const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; }

double cpu_of(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

// CPU seconds so far of this process and of its children that have been waited for.
double cpu_so_far() { return cpu_of(RUSAGE_SELF) + cpu_of(RUSAGE_CHILDREN); }

long packets_in(const std::string& file) {
  auto output = tovalin::capture::output_with_timeout(
      Command{"ffprobe",
              {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
               "stream=nb_read_packets", "-of", "json", file},
              Stdio::Null,
              Stdio::Piped,
              Stdio::Inherit},
      120);
  if (!output) return -1;
  auto streams = nlohmann::json::parse(output->stdout_bytes)["streams"];
  return streams.empty() ? 0 : std::stol(streams[0]["nb_read_packets"].get<std::string>());
}

Figures record_ours(tovalin::shell::App& app, int width, int height, unsigned fps) {
  double cpu_before = cpu_so_far();
  double program_before = cpu_of(RUSAGE_SELF);
  auto recording = tovalin::capture::start_recording(app, 0, 0, width, height, fps, "", 50, false);
  if (!recording) {
    std::fprintf(stderr, "start failed: %s\n", recording.error().c_str());
    std::exit(1);
  }
  std::this_thread::sleep_for(kLength);
  tovalin::capture::halt_capture(**recording);
  auto files = tovalin::capture::stop_recording(**recording, app, "mp4");
  Figures figures{0, cpu_so_far() - cpu_before, cpu_of(RUSAGE_SELF) - program_before};
  figures.frames = packets_in(files.primary.string());
  std::filesystem::remove(files.primary);
  return figures;
}

Figures record_x11grab(int width, int height, unsigned fps) {
  auto file = std::filesystem::temp_directory_path() / "tovalin-bench-x11grab.mp4";
  double cpu_before = cpu_so_far();
  auto output = tovalin::capture::output_with_timeout(
      Command{"ffmpeg",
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
               "10",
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
      60);
  Figures figures{0, cpu_so_far() - cpu_before, 0};
  figures.frames = output ? packets_in(file.string()) : -1;
  std::filesystem::remove(file);
  return figures;
}

// How long the encoder takes from its start until it has taken two frames: the first frame's write
// waits for it, and the pump makes no pass up, so this much of each recording has no frames.
double encoder_start_seconds(int width, int height, unsigned fps) {
  auto file = std::filesystem::temp_directory_path() / "tovalin-bench-start.mp4";
  auto started = std::chrono::steady_clock::now();
  auto encoder = tovalin::capture::Child::spawn(Command{
      "ffmpeg",
      tovalin::capture::encoder_arguments(
          {static_cast<std::size_t>(width), static_cast<std::size_t>(height), fps, 26, {}, file}),
      Stdio::Piped, Stdio::Null, Stdio::Null});
  if (!encoder) return -1;
  auto input = encoder->take_stdin();
  std::string frame(static_cast<std::size_t>(width) * height * 4, '\0');
  for (int i = 0; i < 2; ++i) {
    for (std::size_t at = 0; at < frame.size();) {
      auto written = ::write(input.get(), frame.data() + at, frame.size() - at);
      if (written <= 0) return -1;
      at += static_cast<std::size_t>(written);
    }
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  input.reset();
  (void)encoder->wait();
  std::filesystem::remove(file);
  return seconds;
}

// Keeps the whole screen changing: random rectangles, 60 times a second.
int paint_forever() {
  tovalin::testing::TestWindow canvas(0, 0, 1920, 1080, "Bench canvas");
  std::mt19937 random(7);
  for (;;) {
    for (int i = 0; i < 40; ++i) {
      canvas.fill(random() % 1800, random() % 1000, 40 + random() % 300, 40 + random() % 200,
                  random() & 0xffffff);
    }
    std::this_thread::sleep_for(16ms);
  }
}

void print_row(const char* what, int width, int height, unsigned fps, Figures ours, Figures grab) {
  std::printf(
      "%-25s %4dx%-4d %2u fps | frames %4ld of %4ld, CPU %6.2f s (program %5.2f s) | x11grab "
      "frames %4ld, CPU %6.2f s | CPU ratio %.2f\n",
      what, width, height, fps, ours.frames, static_cast<long>(fps * kLength.count()),
      ours.cpu_seconds, ours.program_seconds, grab.frames, grab.cpu_seconds,
      ours.cpu_seconds / grab.cpu_seconds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--painter") return paint_forever();
  auto painter = tovalin::capture::Child::spawn(
      Command{"/proc/self/exe", {"--painter"}, Stdio::Null, Stdio::Null, Stdio::Inherit});
  if (!painter) return 1;
  std::this_thread::sleep_for(1s);

  std::printf("encoder start-up: %.2f s at 1920x1080, %.2f s at 1280x720\n",
              encoder_start_seconds(1920, 1080, 60), encoder_start_seconds(1280, 720, 60));
  tovalin::testing::FakeApp app;
  app.state().manage(tovalin::platform::x11::make_screen_capture());
  const std::pair<int, int> sizes[] = {{1920, 1080}, {1280, 720}};
  for (auto [width, height] : sizes) {
    for (unsigned fps : {30u, 60u}) {
      print_row("plain", width, height, fps, record_ours(app, width, height, fps),
                record_x11grab(width, height, fps));
    }
  }
  {
    tovalin::testing::TestWindow pill(1500, 900, 200, 52, "Recording");  // outside the region
    pill.fill(0, 0, 200, 52, 0xff00ff);
    print_row("own window beside region", 1280, 720, 60, record_ours(app, 1280, 720, 60),
              record_x11grab(1280, 720, 60));
  }
  {
    tovalin::testing::TestWindow pill(540, 300, 200, 52, "Recording");  // over the region
    pill.fill(0, 0, 200, 52, 0xff00ff);
    print_row("own window over region", 1280, 720, 60, record_ours(app, 1280, 720, 60),
              record_x11grab(1280, 720, 60));
  }
  (void)painter->kill();
  (void)painter->wait();
}
