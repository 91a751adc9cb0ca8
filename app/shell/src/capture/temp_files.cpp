#include "capture/temp_files.h"

#include <uuid/uuid.h>

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace tovalin::capture {

std::string random_uuid() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_lower(uuid, text);
  return text;
}

Result<RecordingPaths> new_recording_paths() {
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);
  if (error) {
    const char* named = std::getenv("TMPDIR");
    return fail(fmt::format("the temporary folder {} cannot be used: {}", named ? named : "/tmp",
                            error.message()));
  }
  auto stem = folder / ("quessel-capture-" + random_uuid());
  return RecordingPaths{stem.string() + ".mp4", stem.string() + ".gif"};
}

}  // namespace tovalin::capture
