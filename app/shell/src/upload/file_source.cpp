/*
 * Opens a capture read-only and reads it by offset with pread, which moves no shared file
 * position, so any number of streamed parts can read one shared source.
 */
#include "upload/file_source.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.h"

namespace tovalin::upload {

Result<std::shared_ptr<const FileSource>> FileSource::open(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  char probe;
  struct stat info {};
  if (::pread(fd.get(), &probe, 1, 0) < 0 || ::fstat(fd.get(), &info) != 0) {
    return fail(os_error_text(errno));
  }
  return std::shared_ptr<const FileSource>(
      new FileSource(std::move(fd), static_cast<std::uint64_t>(info.st_size)));
}

std::ptrdiff_t FileSource::read_at(std::uint64_t offset, char* out, std::size_t length) const {
  for (;;) {
    auto count = ::pread(fd_.get(), out, length, static_cast<off_t>(offset));
    // A read cut short by a signal is retried; any other error returns -1 with errno left set.
    if (count >= 0 || errno != EINTR) return count;
  }
}

}  // namespace tovalin::upload
