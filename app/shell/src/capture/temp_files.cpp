#include "capture/temp_files.h"

#include <uuid/uuid.h>

namespace tovalin::capture {

std::string random_uuid() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_lower(uuid, text);
  return text;
}

RecordingPaths new_recording_paths() {
  auto stem = std::filesystem::temp_directory_path() / ("quessel-capture-" + random_uuid());
  return {stem.string() + ".mp4", stem.string() + ".gif"};
}

}  // namespace tovalin::capture
