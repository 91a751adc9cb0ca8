#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>

#include "base/result.h"
#include "base/unique_fd.h"

namespace tovalin::upload {

// A file opened for sending: its size is fixed when it is opened, and its bytes are read from disk
// as the request goes out, so that a large capture is never held in memory.
class FileSource {
 public:
  // Opens the file and reads its first byte, so that an unreadable file (a directory, say) fails
  // here with the system's text rather than halfway through a request.
  static Result<std::shared_ptr<const FileSource>> open(const std::filesystem::path& path);

  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t size() const { return size_; }
  // Up to `length` bytes from `offset` into `out`: the count read, 0 at the end, -1 on an error.
  std::ptrdiff_t read_at(std::uint64_t offset, char* out, std::size_t length) const;

 private:
  FileSource(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  UniqueFd fd_;
  std::uint64_t size_;
};

}  // namespace tovalin::upload
