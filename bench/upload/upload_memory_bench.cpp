// Uploads a large capture to the local upload service and prints the process's resident memory at
// rest and at its peak during the upload. Usage: upload_memory_bench [megabytes] (default 200).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/timed_run.h"
#include "capture/ffmpeg.h"
#include "support/fake_app.h"
#include "support/test_env.h"
#include "test_service.h"
#include "upload/upload_files.h"

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":"))
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// Starts a new peak: VmHWM falls back to the current resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A real recording (so that the poster still is made as for any capture) followed by random bytes
// up to the size asked for; ffmpeg reads the recording and ignores what follows it.
bool write_capture(const std::filesystem::path& path, std::size_t megabytes) {
  auto made = tovalin::output_to_end(
      {.program = "ffmpeg",
       .args = {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=30", "-t", "1",
                "-pix_fmt", "yuv420p", "-movflags", "+faststart", path.string()},
       .stdin_mode = tovalin::Stdio::Null});
  if (!made || !made->status.success()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::app);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  for (std::size_t i = 0; i < megabytes; ++i) {
    for (auto& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size() * sizeof(std::uint64_t)));
  }
  return static_cast<bool>(out);
}

// The highest resident size seen while `work` runs, sampled every millisecond, in kB.
template <class Work>
long sampled_peak_kb(Work&& work) {
  std::atomic<bool> done = false;
  long peak = 0;
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak, status_kb("VmRSS"));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  work();
  done = true;
  sampler.join();
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tovalin;
  std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  testing::TempDir dir;
  auto capture = dir.path() / "quessel-capture-bench.mp4";
  if (!write_capture(capture, megabytes)) return 1;

  testing::TestService service;
  testing::FakeApp app;
  Settings settings;
  settings.server_url = service.url();
  settings.api_key = service.create_account("bench@example.com", "secret1").api_key;
  auto found = tovalin::capture::find_ffmpeg(app);
  std::optional<std::filesystem::path> ffmpeg = found ? std::optional(*found) : std::nullopt;

  // A small upload first, so that the client's one-time set-up is part of the resting size.
  auto warm = dir.path() / "quessel-capture-warm.mp4";
  if (!write_capture(warm, 1)) return 1;
  if (!upload::upload_files(settings, upload::progress_events(app), ffmpeg, warm, std::nullopt,
                            "mp4"))
    return 1;

  long rest_kb = status_kb("VmRSS");
  reset_peak();
  auto start = std::chrono::steady_clock::now();
  tovalin::Result<upload::UploadUrls> urls;
  long sampled_kb = sampled_peak_kb([&] {
    urls = upload::upload_files(settings, upload::progress_events(app), ffmpeg, capture,
                                std::nullopt, "mp4");
  });
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  long peak_kb = status_kb("VmHWM");
  if (!urls) {
    std::fprintf(stderr, "upload failed: %s\n", urls.error().c_str());
    return 1;
  }
  std::string parts;
  auto request = service.last_request("/api/upload");
  for (const auto& part : request["parts"]) {
    parts += (parts.empty() ? "" : ", ") + part["name"].get<std::string>();
  }
  fmt::print("capture size:        {} MiB\n", megabytes);
  fmt::print("parts sent:          {}\n", parts);
  fmt::print("resting RSS:         {:.1f} MiB\n", rest_kb / 1024.0);
  fmt::print("peak RSS in upload:  {:.1f} MiB (sampled every ms: {:.1f} MiB)\n", peak_kb / 1024.0,
             sampled_kb / 1024.0);
  fmt::print("above rest:          {:.1f} MiB (target: under 50 MiB)\n",
             (peak_kb - rest_kb) / 1024.0);
  fmt::print("upload time:         {:.2f} s ({:.0f} MiB/s)\n", took.count(),
             megabytes / took.count());
  return 0;
}
