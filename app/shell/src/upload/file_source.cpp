#include "upload/file_source.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/child_process.h"

namespace tovalin::upload {

Result<std::shared_ptr<const FileSource>> FileSource::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(capture::os_error_text(errno));
  char probe;
  struct stat info {};
  if (::pread(fd, &probe, 1, 0) < 0 || ::fstat(fd, &info) != 0) {
    int code = errno;
    ::close(fd);
    return fail(capture::os_error_text(code));
  }
  return std::shared_ptr<const FileSource>(
      new FileSource(fd, static_cast<std::uint64_t>(info.st_size)));
}

FileSource::~FileSource() { ::close(fd_); }

std::ptrdiff_t FileSource::read_at(std::uint64_t offset, char* out, std::size_t length) const {
  for (;;) {
    auto count = ::pread(fd_, out, length, static_cast<off_t>(offset));
    if (count >= 0 || errno != EINTR) return count;
  }
}

}  // namespace tovalin::upload
