#pragma once

#include <filesystem>
#include <string>

#include "shell/result.h"

namespace tovalin::capture {

// A random version-4 UUID in hyphenated lower case.
std::string random_uuid();

// "quessel-capture-{uuid}.mp4" and ".gif" in the system's temporary directory, one UUID for both.
// Fails with the reason when there is no usable temporary directory ($TMPDIR naming a missing
// folder, say).
struct RecordingPaths {
  std::filesystem::path mp4;
  std::filesystem::path gif;
};
Result<RecordingPaths> new_recording_paths();

}  // namespace tovalin::capture
