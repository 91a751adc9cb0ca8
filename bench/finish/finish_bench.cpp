// Stop to link on the clipboard for a 10 s 1080p30 MP4 against the upload service on loopback,
// split into the encoder's finish, the poster and the upload, and the GIF conversion of "both" as
// a share of the recording's length. Prints figures; see README.md.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "base/child_process.h"
#include "base/timed_run.h"
#include "capture/ffmpeg.h"
#include "capture/recording.h"
#include "capture/stopping.h"
#include "main/capture_flow.h"
#include "platform/x11/screen_capture_x11.h"
#include "settings/settings.h"
#include "shell/clipboard.h"
#include "support/fake_app.h"
#include "support/test_env.h"
#include "support/test_services.h"
#include "support/x_test_window.h"
#include "test_service.h"
#include "upload/file_source.h"
#include "upload/http_client.h"
#include "upload/poster.h"
#include "upload/service_address.h"
#include "upload/upload_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tovalin::Command;
using tovalin::Stdio;
namespace testing = tovalin::testing;

// Each recording runs for `kLength`, and each figure is the median over `kRuns` runs.
constexpr auto kLength = 10s;
constexpr int kRuns = 3;

double seconds_since(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// A clipboard that notes when the link arrives.
class TimedClipboard final : public tovalin::shell::Clipboard {
 public:
  // Keeps only the time of the latest write; the text itself is discarded. Every access to
  // `written_` goes through `mutex_`.
  tovalin::Status write_text(std::string_view) override {
    std::lock_guard lock(mutex_);
    written_ = Clock::now();
    return {};
  }
  // The bench never reads the clipboard back, so reading always fails.
  tovalin::Result<std::string> read_text() override { return tovalin::fail("not kept"); }
  std::optional<Clock::time_point> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    written_.reset();
  }

 private:
  std::mutex mutex_;
  std::optional<Clock::time_point> written_;
};

// Returns the recording still running after `kLength` of capture of the full 1920x1080 screen at
// 30 fps. A failed start ends the whole bench.
std::shared_ptr<tovalin::capture::Recording> record(tovalin::shell::App& app,
                                                    const tovalin::Services& services) {
  auto recording = tovalin::capture::Recording::start(app, services.screen, services.devices, 0, 0,
                                                      1920, 1080, 30, "", 50, false);
  if (!recording) {
    std::fprintf(stderr, "start failed: %s\n", recording.error().c_str());
    std::exit(1);
  }
  std::this_thread::sleep_for(kLength);
  return *recording;
}

struct Split {
  // Seconds for `encoder`, `poster` and `upload`; `gif` is conversion time over recording length;
  // `megabytes` uses 1e6 bytes.
  double encoder, poster, upload, gif, megabytes;
};

// Each step of the flow on its own, on one recording.
Split pieces(tovalin::shell::App& app, const tovalin::Services& services,
             const tovalin::Settings& settings) {
  auto recording = record(app, services);
  Split split{};
  auto stopped = Clock::now();
  // `halt` and `stop` are timed together as the encoder's finish.
  recording->halt();
  auto files = recording->stop(app, "mp4");
  split.encoder = seconds_since(stopped);
  split.megabytes = static_cast<double>(fs::file_size(files.primary)) / 1e6;

  auto posting = Clock::now();
  // `value()` throws if no ffmpeg is found, so the bench needs one on `PATH`.
  auto poster =
      tovalin::upload::make_poster(tovalin::capture::find_ffmpeg(app).value(), files.primary);
  split.poster = seconds_since(posting);

  // The upload's own request as the upload makes it once its poster is there.
  tovalin::upload::UploadContent content;
  content.primary = *tovalin::upload::FileSource::open(files.primary);
  content.primary_name = files.primary.filename().string();
  // The still is read into memory and its file removed. Without a poster, the form below is built
  // without one.
  if (poster) {
    std::ifstream still(*poster, std::ios::binary);
    content.poster = std::string(std::istreambuf_iterator<char>(still), {});
    fs::remove(*poster);
  }
  tovalin::upload::HttpRequest request{
      .method = "POST",
      .url = tovalin::upload::endpoint_url(settings.server_url, "/api/upload"),
      .api_key = settings.api_key,
      .form = tovalin::upload::build_upload_form(content, content.poster.has_value())};
  tovalin::upload::HttpClient client;
  auto uploading = Clock::now();
  auto reply = client.send(request);
  split.upload = seconds_since(uploading);
  // A failed upload is only reported; its time still enters the medians.
  if (!reply || !tovalin::upload::is_success(reply->status))
    std::fprintf(stderr, "upload failed\n");

  // The conversion exactly as the stop of "both" runs it.
  auto ffmpeg = tovalin::capture::find_ffmpeg(app);
  // The GIF goes beside the MP4 with the same stem.
  fs::path gif = fs::path(files.primary).replace_extension(".gif");
  auto converting = Clock::now();
  auto converted = tovalin::output_with_timeout(
      Command{*ffmpeg, tovalin::capture::gif_arguments(files.primary, gif, "both"), Stdio::Null,
              Stdio::Null, Stdio::Inherit},
      600, app.clock());
  // For example, a 5 s conversion of the 10 s recording gives 0.5.
  split.gif = seconds_since(converting) / std::chrono::duration<double>(kLength).count();
  if (!converted) std::fprintf(stderr, "GIF conversion failed: %s\n", converted.error().c_str());
  fs::remove(files.primary);
  fs::remove(gif);
  return split;
}

// The whole finish flow of the stop command: from the stop to the link on the clipboard.
double whole_flow(tovalin::shell::App& app, const tovalin::Services& services,
                  TimedClipboard& clipboard) {
  auto recording = record(app, services);
  // Cleared before the stop so a write from an earlier run is not taken as this one's link.
  clipboard.clear();
  auto stopped = Clock::now();
  tovalin::finish_capture(app, services, recording);
  auto written = clipboard.written();
  if (!written) {
    std::fprintf(stderr, "no link reached the clipboard\n");
    return -1;
  }
  // Seconds from the stop to the clipboard write. A missing link gives -1, which still enters the
  // median.
  return std::chrono::duration<double>(*written - stopped).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // With three runs this is the middle value after sorting.
  return values[values.size() / 2];
}

// Keeps the whole screen changing: random rectangles, 30 times a second.
int paint_forever() {
  testing::TestWindow canvas(0, 0, 1920, 1080, "Bench canvas");
  std::mt19937 random(7);
  for (;;) {
    for (int i = 0; i < 20; ++i) {
      canvas.fill(random() % 1800, random() % 1000, 40 + random() % 300, 40 + random() % 200,
                  random() & 0xffffff);
    }
    std::this_thread::sleep_for(33ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The bench relaunches itself with `--painter` as the process that keeps the screen changing.
  if (argc > 1 && std::string(argv[1]) == "--painter") return paint_forever();
  auto painter = tovalin::Child::spawn(
      Command{"/proc/self/exe", {"--painter"}, Stdio::Null, Stdio::Null, Stdio::Inherit});
  if (!painter) return 1;
  // Gives the painter time to start before the first recording.
  std::this_thread::sleep_for(1s);

  testing::TempDir dir;
  fs::create_directories(dir.path() / "tmp");
  fs::create_directories(dir.path() / "settings");
  // Posters and other temporary files go under the bench's own directory, and settings are read
  // from its `settings` subdirectory.
  testing::ScopedEnv tmp("TMPDIR", (dir.path() / "tmp").string());
  testing::ScopedEnv settings_dir("TOVALIN_SETTINGS_DIR", (dir.path() / "settings").string());
  testing::TestService service;
  tovalin::Settings settings;
  settings.server_url = service.url();
  settings.api_key = service.create_account("bench@example.com", "secret1").api_key;
  settings.output_format = "mp4";
  settings.fps = 30;
  // `finish_capture` takes no settings argument, so this file is how the whole flow finds the
  // service, key and MP4 output.
  std::ofstream(dir.path() / "settings" / "settings.json") << tovalin::settings_file_text(settings);

  // The test services, with the X screen and a clipboard that notes when the link comes.
  testing::TestServices fakes;
  auto screen = tovalin::platform::x11::make_screen_capture();
  auto clipboard = std::make_shared<TimedClipboard>();
  // The real X screen and the timing clipboard; every other service is a fake.
  const tovalin::Services services{
      *screen,    *fakes.devices,   *fakes.launcher, *fakes.credentials, *fakes.notifier,
      *clipboard, *fakes.shortcuts, fakes.state,     fakes.recording};
  testing::FakeApp app;

  std::vector<double> encoder, poster, upload, gif, total, megabytes;
  // Each run records twice: once for the split steps and once for the whole flow.
  for (int run = 0; run < kRuns; ++run) {
    auto split = pieces(app, services, settings);
    encoder.push_back(split.encoder);
    poster.push_back(split.poster);
    upload.push_back(split.upload);
    gif.push_back(split.gif);
    megabytes.push_back(split.megabytes);
    total.push_back(whole_flow(app, services, *clipboard));
  }
  std::printf("stop to link, 10 s 1920x1080 at 30 fps, MP4 of %.1f MB, median of %d runs\n",
              median(megabytes), kRuns);
  std::printf("  stop -> link on the clipboard (whole flow): %7.3f s\n", median(total));
  std::printf("  encoder finish:                             %7.3f s\n", median(encoder));
  std::printf("  poster:                                     %7.3f s\n", median(poster));
  std::printf("  upload request:                             %7.3f s\n", median(upload));
  std::printf("  GIF conversion of \"both\" / recording length: %6.3f\n", median(gif));
  (void)painter->kill();
  (void)painter->wait();
}
