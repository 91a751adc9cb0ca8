#pragma once

#include <filesystem>

namespace tovalin::platform {

// The system's programs that the capture starts besides the encoder.
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;

  // Starts the opener of the system's screen-recording privacy settings and leaves it to run; a
  // failure to start it is ignored.
  virtual void open_privacy_pane() = 0;
  // The system's region screenshot tool. It takes "-R" with "x,y,w,h" in points, "-x" and the
  // path of the PNG to write, and exits with status 0 once the PNG is written.
  virtual std::filesystem::path screenshot_tool() const = 0;
};

}  // namespace tovalin::platform
