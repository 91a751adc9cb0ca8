#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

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

// Creates `path` as a new empty file that only its owner may read and write, for a capture that
// ffmpeg writes into it afterwards: ffmpeg truncates a file that exists and keeps its permissions,
// so other users of the shared temporary folder cannot read the capture. Fails with the system's
// text when anything is at `path` already.
Status create_private_file(const std::filesystem::path& path);

}  // namespace tovalin::capture
