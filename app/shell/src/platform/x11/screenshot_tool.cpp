// Screenshots on X11: our own tool `tovalin-screencapture` stands in for the system's tool and
// lies beside the program's executable (the place an installation puts it with the program);
// $TOVALIN_SCREENCAPTURE names another one. ffmpeg's fallback reads the X screen of $DISPLAY, which
// holds every monitor.
#include <cstdlib>
#include <system_error>

#include "platform/screenshot_tool.h"

namespace tovalin::platform {

std::filesystem::path screenshot_tool() {
  if (const char* named = std::getenv("TOVALIN_SCREENCAPTURE"); named && *named) return named;
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path() : executable.parent_path()) / "tovalin-screencapture";
}

std::vector<std::string> screen_grab_input(std::uint32_t) {
  const char* display = std::getenv("DISPLAY");
  return {"-f", "x11grab", "-i", display ? display : ":0"};
}

}  // namespace tovalin::platform
