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

DeviceListingRun device_listing_run();

// The report's lines (decoded and split) in avfoundation's form; fails with the report's own text
// when it says that the devices could not be listed.
Result<std::vector<std::string>> avfoundation_listing(const std::vector<std::string>& report_lines);

// The listing's report lines, produced on demand.
using ReportLines = std::function<Result<std::vector<std::string>>()>;

// The encoder's arguments that open the audio device at `index` of the listing.
Result<std::vector<std::string>> audio_input_arguments(std::uint32_t index,
                                                       const ReportLines& report_lines);

}  // namespace tovalin::platform
