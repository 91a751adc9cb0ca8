/*
 * Trims an MP4 in place to the end of its last complete top-level box: it walks the box headers
 * with positioned reads and truncates the file there. A trailing moof, or a box whose size runs
 * past the end of the file, is cut off. The file is left alone when it is shorter than 8 bytes,
 * when its first header cannot be read, or when it does not begin with a whole ftyp box.
 */
#include "capture/mp4_boxes.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "base/child_process.h"
#include "base/unique_fd.h"

namespace tovalin::capture {
namespace {

std::uint64_t big_endian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  // Reads count bytes as one unsigned big-endian number: 00 00 01 00 gives 256.
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// Loops past short reads and EINTR; end of file or any other error gives false.
bool read_exactly(int fd, unsigned char* into, std::size_t count, std::uint64_t at) {
  while (count > 0) {
    ssize_t got = ::pread(fd, into, count, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    count -= static_cast<std::size_t>(got);
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

Status cut_to_whole_boxes(const std::filesystem::path& mp4) {
  UniqueFd fd(::open(mp4.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return fail(fmt::format("{} cannot be opened: {}", mp4.string(), os_error_text(errno)));
  off_t end = ::lseek(fd.get(), 0, SEEK_END);
  if (end < 0)
    return fail(fmt::format("{} cannot be read: {}", mp4.string(), os_error_text(errno)));
  const auto size = static_cast<std::uint64_t>(end);

  // Each top-level box starts with its size (32 bits, or 1 and then 64 bits; 0: up to the end) and
  // its type. A fragment header counts only together with the media data that follows it.
  if (size < 8) return {};
  std::uint64_t at = 0;
  std::uint64_t whole = 0;
  while (size - at >= 8) {
    std::array<unsigned char, 16> header{};
    if (!read_exactly(fd.get(), header.data(), 8, at)) {
      // Once past the first box, a failed read only ends the walk, and what was whole before it is
      // kept.
      if (at == 0) return {};
      break;
    }
    std::uint64_t box = big_endian(header.data(), 4);
    std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
    if (box == 1) {
      // A 64-bit size needs 16 bytes left. When they are missing or unreadable the size becomes 0,
      // which fails the fit check below and ends the walk.
      box = size - at >= 16 && read_exactly(fd.get(), header.data() + 8, 8, at + 8)
                ? big_endian(header.data() + 8, 8)
                : 0;
    } else if (box == 0) {
      box = size - at;
    }
    // Example: ftyp 32 bytes at 0, moov 500 at 32, moof 100 at 532 and mdat 400 at 632 in a
    // 1000-byte file. The mdat would reach 1032, so it does not fit; whole stayed at 532 past the
    // moof, and the file is cut to 532.
    bool fits = box >= 8 && box <= size - at;
    if (at == 0 && (!fits || type != "ftyp")) return {};  // not an MP4 the encoder began
    if (!fits) break;
    at += box;
    // A moof alone never raises whole; only a later box that fits carries whole past it.
    if (type != "moof") whole = at;
  }
  if (whole == size) return {};
  if (::ftruncate(fd.get(), static_cast<off_t>(whole)) != 0) {
    return fail(fmt::format("{} cannot be cut: {}", mp4.string(), os_error_text(errno)));
  }
  return {};
}

}  // namespace tovalin::capture
