// Capture devices on Linux: audio inputs are the PulseAudio sources that `ffmpeg -sources pulse`
// lists, numbered in the order of its listing; recording opens them with `-f pulse -wallclock 0 -i
// NAME`. ffmpeg's screen fallback reads the X screen of $DISPLAY, which holds every monitor.
#include <cstdlib>

#include <fmt/format.h>

#include "platform/linux/desktop.h"
#include "platform/linux/pulse_sources.h"

namespace tovalin::platform::linux_os {
namespace {

class PulseCaptureDevices final : public CaptureDevices {
 public:
  DeviceListingRun listing_run() const override {
    return {{"-hide_banner", "-sources", "pulse"}, true};
  }

  Result<std::vector<std::string>> avfoundation_listing(
      const std::vector<std::string>& report_lines) const override {
    auto sources = parse_pulse_sources(report_lines);
    if (!sources) return fail(sources.error());
    std::vector<std::string> lines{"AVFoundation audio devices:"};
    for (std::size_t index = 0; index < sources->size(); ++index) {
      lines.push_back(fmt::format("[{}] {}", index, (*sources)[index].description));
    }
    lines.emplace_back();
    return lines;
  }

  Result<std::vector<std::string>> audio_input_arguments(
      std::uint32_t index, const ReportLines& report_lines) const override {
    auto lines = report_lines();
    if (!lines) return fail(lines.error());
    auto sources = parse_pulse_sources(*lines);
    if (!sources) return fail(sources.error());
    if (index >= sources->size()) {
      return fail(fmt::format("audio device {} is not available", index));
    }
    // Without the wall clock the audio's timestamps count its samples from the first one, which
    // the source takes as the encoder opens it, just before the encoder takes its first frame.
    // ffmpeg's reader may hold 1024 packets (about 50 s) while the encoder lags behind, so that
    // the source never overruns and the sound keeps its length.
    return std::vector<std::string>{
        "-f",   "pulse", "-wallclock",          "0", "-thread_queue_size",
        "1024", "-i",    (*sources)[index].name};
  }

  std::vector<std::string> screen_grab_input(std::uint32_t) const override {
    const char* display = std::getenv("DISPLAY");
    return {"-f", "x11grab", "-i", display ? display : ":0"};
  }
};

}  // namespace

std::unique_ptr<CaptureDevices> make_capture_devices() {
  return std::make_unique<PulseCaptureDevices>();
}

}  // namespace tovalin::platform::linux_os
