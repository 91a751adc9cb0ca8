/*
 * Names and creates the temporary files of captures: random UUIDs, an MP4/GIF pair sharing one
 * stem, and empty files opened exclusively with owner-only permissions before ffmpeg writes into
 * them.
 */
#include "capture/temp_files.h"

#include <fcntl.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace tovalin::capture {

std::string random_uuid() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  // Thirty-six characters of text plus the terminating NUL.
  char text[37];
  uuid_unparse_lower(uuid, text);
  return text;
}

Result<RecordingPaths> new_recording_paths() {
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);
  if (error) {
    // The message only names where the folder was looked for; the reason comes from the failed
    // lookup.
    const char* named = std::getenv("TMPDIR");
    return fail(fmt::format("the temporary folder {} cannot be used: {}", named ? named : "/tmp",
                            error.message()));
  }
  auto stem = folder / ("quessel-capture-" + random_uuid());
  return RecordingPaths{stem.string() + ".mp4", stem.string() + ".gif"};
}

Status create_private_file(const std::filesystem::path& path) {
  // Exclusive, and not through a link: the file is this program's own from its first byte.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // The system's reason, for example when something already exists at the path.
  if (fd < 0) {
    return fail(fmt::format("{} cannot be created: {}", path.string(),
                            std::error_code(errno, std::generic_category()).message()));
  }
  ::close(fd);
  return {};
}

}  // namespace tovalin::capture
