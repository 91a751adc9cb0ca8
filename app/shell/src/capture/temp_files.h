#pragma once

#include <filesystem>
#include <string>

namespace tovalin::capture {

// A random version-4 UUID in hyphenated lower case.
std::string random_uuid();

// "quessel-capture-{uuid}.mp4" and ".gif" in the system's temporary directory, one UUID for both.
struct RecordingPaths {
  std::filesystem::path mp4;
  std::filesystem::path gif;
};
RecordingPaths new_recording_paths();

}  // namespace tovalin::capture
