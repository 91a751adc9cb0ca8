#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace tovalin::platform::linux_os {

// One PulseAudio source as `ffmpeg -sources pulse` lists it: "* NAME [DESCRIPTION] (TYPES)", the
// star marking the default source.
struct PulseSource {
  std::string name;
  std::string description;  // the name when the listing gives none
  bool operator==(const PulseSource&) const = default;
};

// The sources after the line "Auto-detected sources for pulse:", in listing order; none without
// that line. Each source's line begins with its default mark ("* " or two blanks); any other line
// after the header is ffmpeg's report that the listing failed ("Cannot list sources: ..."), whose
// text is the failure (ffmpeg ends such a listing with status 0).
Result<std::vector<PulseSource>> parse_pulse_sources(const std::vector<std::string>& lines);

}  // namespace tovalin::platform::linux_os
