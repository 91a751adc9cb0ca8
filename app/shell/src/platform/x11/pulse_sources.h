#pragma once

#include <string>
#include <vector>

namespace tovalin::platform::x11 {

// One PulseAudio source as `ffmpeg -sources pulse` lists it: "* NAME [DESCRIPTION] (TYPES)", the
// star marking the default source.
struct PulseSource {
  std::string name;
  std::string description;  // the name when the listing gives none
  bool operator==(const PulseSource&) const = default;
};

// The sources after the line "Auto-detected sources for pulse:", in listing order.
std::vector<PulseSource> parse_pulse_sources(const std::vector<std::string>& lines);

}  // namespace tovalin::platform::x11
