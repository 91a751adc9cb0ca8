#include "capture/recording.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/clock_event.h"
#include "capture/device_listing.h"
#include "capture/encoder_command.h"
#include "capture/ffmpeg.h"
#include "capture/frame_pump.h"
#include "capture/overlay_scale.h"
#include "capture/temp_files.h"
#include "geometry/rounding.h"

namespace tovalin::capture {
namespace {

constexpr auto kEncoderStartWait = std::chrono::seconds(5);

Result<std::vector<std::string>> audio_input(const std::filesystem::path& ffmpeg,
                                             const platform::CaptureDevices& devices,
                                             std::string_view audio_device, const Clock& clock) {
  auto index = audio_device_index(audio_device);
  if (!index) return std::vector<std::string>{};
  return devices.audio_input_arguments(*index,
                                       [&] { return device_report_lines(ffmpeg, devices, clock); });
}

// Ends an encoder whose recording will not go on, and removes what it may have begun; answers how
// it ended. The kill only makes sure: one that has ended already cannot be killed, and is waited
// for.
Result<ExitStatus> discard_encoder(Child& child, const std::filesystem::path& mp4) {
  (void)child.kill();
  auto status = child.wait();
  std::error_code ignored;  // a file that cannot be removed changes nothing of the outcome
  std::filesystem::remove(mp4, ignored);
  return status;
}

}  // namespace

Recording::Recording(const Clock& clock, RecordingOutputs outputs,
                     std::shared_ptr<EncoderWatch> watch, Clock::time_point encoder_started,
                     Child encoder)
    : clock_(clock),
      outputs_(std::move(outputs)),
      watch_(std::move(watch)),
      encoder_started_(encoder_started),
      encoder_(std::move(encoder)) {}

Status Recording::confirm_start() {
  if (!watch_->wait_until_ended(clock_, encoder_started_ + kEncoderEarlyEnd)) return {};
  halt();
  std::lock_guard lock(encoder_mutex_);
  if (!encoder_) return fail("the encoder ended");
  auto status = discard_encoder(*encoder_, outputs_.mp4);
  encoder_.reset();
  if (!status) return fail(status.error());
  return fail(encoder_failure_reason(*status, watch_->error_text()));
}

std::optional<pid_t> Recording::encoder_process() const {
  std::lock_guard lock(encoder_mutex_);
  if (!encoder_) return std::nullopt;
  return encoder_->id();
}

void Recording::halt() {
  // The request needs no lock: it is the pump's own stop source, and only joining takes turns.
  pump_.request_stop();
  std::lock_guard lock(pump_mutex_);
  if (pump_.joinable()) pump_.join();
}

Recording::~Recording() {
  halt();
  if (encoder_) {
    // Both failures are ignored: an encoder that has ended cannot be killed, and is waited for.
    (void)encoder_->kill();
    (void)encoder_->wait();
  }
}

Result<std::shared_ptr<Recording>> Recording::start(
    shell::App& app, platform::ScreenCapture& screen, const platform::CaptureDevices& devices,
    std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t fps,
    std::string_view audio_device, std::uint32_t quality, bool show_cursor) {
  const Clock& clock = app.clock();
  auto ffmpeg = find_ffmpeg(app);
  if (!ffmpeg) return fail(ffmpeg.error());
  auto paths = new_recording_paths();
  if (!paths) return fail(paths.error());

  double scale = macos_overlay_scale(app);
  std::int32_t ew = even_length(w), eh = even_length(h);
  std::int32_t px = geometry::to_points(x, scale), py = geometry::to_points(y, scale);
  std::int32_t pw = geometry::to_points(ew, scale), ph = geometry::to_points(eh, scale);
  auto interval = std::chrono::nanoseconds(std::llround(1e9 / std::max(fps, 1u)));
  fmt::print(stderr,
             "[recording] CoreGraphics capture {}x{} @ ({},{}) \u2192 ffmpeg rawvideo {}x{}\n", pw,
             ph, px, py, ew, eh);

  auto audio = audio_input(*ffmpeg, devices, audio_device, clock);
  if (!audio) return fail(audio.error());
  auto session = screen.open_session(scale);
  if (!session) return fail(session.error());
  auto began = ClockEvent::create();
  if (!began) return fail(began.error());

  EncoderSettings encoder{static_cast<std::size_t>(ew),
                          static_cast<std::size_t>(eh),
                          fps,
                          constant_rate_factor(quality),
                          std::move(*audio),
                          paths->mp4};
  if (auto created = create_private_file(paths->mp4); !created) return fail(created.error());
  auto child = Child::spawn(
      Command{*ffmpeg, encoder_arguments(encoder), Stdio::Piped, Stdio::Null, Stdio::Piped,
              encoder_environment(std::getenv("GLIBC_TUNABLES")), kEncoderNiceness});
  if (!child) {
    std::error_code ignored;
    std::filesystem::remove(paths->mp4, ignored);
    return fail(child.error());
  }
  const auto encoder_started = clock.now();
  UniqueFd input = child->take_stdin();
  if (!input) return fail("could not get ffmpeg stdin");
  auto watch = EncoderWatch::start(child->take_stderr());
  if (!watch) {
    (void)discard_encoder(*child, paths->mp4);
    return fail(watch.error());
  }

  std::shared_ptr<Recording> recording(
      new Recording(clock, RecordingOutputs{paths->mp4, paths->gif}, std::move(*watch),
                    encoder_started, std::move(*child)));
  // Told by the pump thread, maybe after this start has returned: it holds a share of the event.
  auto recording_began = std::make_shared<ClockEvent>(std::move(*began));
  try {
    recording->pump_ = std::jthread(
        frame_pump, PumpHandover{interval, double(px), double(py), double(pw), double(ph),
                                 static_cast<std::size_t>(ew), static_cast<std::size_t>(eh),
                                 std::move(input), show_cursor, std::move(*session),
                                 [recording_began](bool) { recording_began->set(); },
                                 !encoder.audio_input.empty()});
  } catch (const std::system_error& error) {
    // No frame will come: the encoder is ended here.
    (void)discard_encoder(*recording->encoder_, paths->mp4);
    recording->encoder_.reset();
    return fail(error.what());
  }
  // The recording begins when the encoder takes its first frame, so that its start time (taken
  // by the caller) is the video's. An encoder slow to start is waited for this long; the pump goes
  // on waiting for it afterwards, and a stop still ends it.
  (void)recording_began->wait_until(clock, clock.now() + kEncoderStartWait);
  return recording;
}

}  // namespace tovalin::capture
