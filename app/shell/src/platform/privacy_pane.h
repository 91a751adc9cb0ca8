#pragma once

#include <string>
#include <vector>

namespace tovalin::platform {

// The program and arguments that open the system's screen-recording privacy settings.
struct OpenCommand {
  std::string program;
  std::vector<std::string> args;
};

OpenCommand privacy_pane_command();

}  // namespace tovalin::platform
