#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tovalin::platform {

// The system's region screenshot tool. It takes "-R" with "x,y,w,h" in points, "-x" and the path
// of the PNG to write, and exits with status 0 once the PNG is written.
std::filesystem::path screenshot_tool();

// ffmpeg's input arguments that read the screen device at `index` of the device listing.
std::vector<std::string> screen_grab_input(std::uint32_t index);

}  // namespace tovalin::platform
