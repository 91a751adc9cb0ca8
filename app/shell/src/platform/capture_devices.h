#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tovalin::platform {

// How this system's ffmpeg lists and opens its capture devices. The capture engine reads every
// listing in avfoundation's form: screens as "[i] Capture screen n", audio inputs after a line
// holding "AVFoundation audio devices:" as "[i] name", up to a blank line.
struct DeviceListingRun {
  std::vector<std::string> arguments;  // after the ffmpeg path
  bool report_on_stdout = false;       // where ffmpeg writes the listing; else standard error
};

// The listing's report lines, produced on demand.
using ReportLines = std::function<Result<std::vector<std::string>>()>;

// The system's capture devices as ffmpeg lists and opens them.
class CaptureDevices {
 public:
  virtual ~CaptureDevices() = default;

  virtual DeviceListingRun listing_run() const = 0;
  // The report's lines (decoded and split) in avfoundation's form; fails with the report's own
  // text when it says that the devices could not be listed.
  virtual Result<std::vector<std::string>> avfoundation_listing(
      const std::vector<std::string>& report_lines) const = 0;
  // The encoder's arguments that open the audio device at `index` of the listing.
  virtual Result<std::vector<std::string>> audio_input_arguments(
      std::uint32_t index, const ReportLines& report_lines) const = 0;
  // ffmpeg's input arguments that read the screen device at `index` of the device listing.
  virtual std::vector<std::string> screen_grab_input(std::uint32_t index) const = 0;
};

}  // namespace tovalin::platform
