// tovalin-screencapture: writes a PNG of a region of the X screen. The command line is the one the
// program asks of the system's screenshot tool:
//   tovalin-screencapture -R x,y,w,h -x PATH
// with the region in points (desktop pixels divided by $GDK_SCALE, 1 when unset) and -x (no sound)
// accepted and implied. The part of the region that lies on the screen is grabbed in one request
// (into shared memory unless it is small) and deflated in bands of rows on several threads.
// Exit status: 0 written; 1 bad arguments; 2 the screen cannot be read or the region lies off
// it; 3 the PNG cannot be written.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/os_error.h"
#include "platform/x11/screencapture/png_encoder.h"
#include "platform/x11/shm_image.h"
#include "platform/x11/x11_connection.h"

namespace {

using tovalin::platform::x11::Connection;
using tovalin::platform::x11::encode_png;
using tovalin::platform::x11::PngPieces;
using tovalin::platform::x11::ShmImage;

constexpr std::size_t kSharedFromBytes = std::size_t{256} * 1024;

struct Region {
  long x, y, w, h;
};

std::optional<long> parse_number(std::string_view text) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Region> parse_region(std::string_view text) {
  long parts[4];
  for (int i = 0; i < 4; ++i) {
    auto comma = i < 3 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    auto number = parse_number(text.substr(0, comma));
    if (!number) return std::nullopt;
    parts[i] = *number;
    text.remove_prefix(i < 3 ? comma + 1 : comma);
  }
  if (parts[2] <= 0 || parts[3] <= 0) return std::nullopt;
  return Region{parts[0], parts[1], parts[2], parts[3]};
}

long pixels_per_point() {
  const char* scale = std::getenv("GDK_SCALE");
  auto value = scale ? parse_number(scale) : std::nullopt;
  return value && *value > 0 ? *value : 1;
}

// A screenshot is the user's own: a file made here only its owner may read and write.
std::FILE* open_output(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) ::close(fd);
  return file;
}

bool write_file(const char* path, const PngPieces& pieces) {
  std::FILE* file = open_output(path);
  if (!file) return false;
  bool written = std::all_of(pieces.begin(), pieces.end(), [&](const auto& piece) {
    return std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
  });
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Region> region;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-R" && i + 1 < argc) {
      region = parse_region(argv[++i]);
      if (!region) {
        std::fprintf(stderr, "tovalin-screencapture: bad region %s\n", argv[i]);
        return 1;
      }
    } else if (arg == "-x") {
    } else if (!arg.starts_with("-") && !path) {
      path = argv[i];
    } else {
      std::fprintf(stderr, "usage: tovalin-screencapture -R x,y,w,h -x PATH\n");
      return 1;
    }
  }
  if (!region || !path) {
    std::fprintf(stderr, "usage: tovalin-screencapture -R x,y,w,h -x PATH\n");
    return 1;
  }

  auto connection = Connection::open();
  if (!connection) {
    std::fprintf(stderr, "tovalin-screencapture: %s\n", connection.error().c_str());
    return 2;
  }
  Display* display = (*connection)->display();
  Screen* screen = (*connection)->screen();
  long scale = pixels_per_point();
  long left = std::max(region->x * scale, 0L), top = std::max(region->y * scale, 0L);
  long right = std::min((region->x + region->w) * scale, long{WidthOfScreen(screen)});
  long bottom = std::min((region->y + region->h) * scale, long{HeightOfScreen(screen)});
  if (right <= left || bottom <= top) {
    std::fprintf(stderr, "tovalin-screencapture: the region lies off the screen\n");
    return 2;
  }
  auto width = static_cast<unsigned>(right - left), height = static_cast<unsigned>(bottom - top);
  Visual* visual = DefaultVisualOfScreen(screen);
  int depth = DefaultDepthOfScreen(screen);
  // A small image comes quicker in one plain request than through shared memory, whose set-up
  // and removal take three more round trips to the server.
  bool small = std::size_t{width} * height * 4 < kSharedFromBytes;
  auto image = small ? ShmImage::create_unshared(display, visual, depth, width, height)
                     : ShmImage::create(display, visual, depth, width, height);
  if (!image && !small) image = ShmImage::create_unshared(display, visual, depth, width, height);
  if (!image || !(*image)->fill_from((*connection)->root(), int(left), int(top))) {
    std::fprintf(stderr, "tovalin-screencapture: the screen cannot be read\n");
    return 2;
  }
  auto pixels = (*image)->pixels();
  auto png = encode_png(pixels, pixels.size() / height, width, height,
                        std::min(std::thread::hardware_concurrency(), 8u));
  if (!png) {
    std::fprintf(stderr, "tovalin-screencapture: %s\n", png.error().c_str());
    return 3;
  }
  if (!write_file(path, *png)) {
    std::fprintf(stderr, "tovalin-screencapture: cannot write %s: %s\n", path,
                 tovalin::os_error_description(errno).c_str());
    return 3;
  }
  return 0;
}
