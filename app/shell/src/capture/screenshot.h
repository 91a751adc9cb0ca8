#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "platform/capture_devices.h"
#include "platform/process_launcher.h"
#include "shell/app.h"
#include "shell/geometry_types.h"

namespace tovalin::capture {

// Captures the region (desktop pixels) as "tovalin-shot-{uuid}.png" in the temporary directory:
// with the system's screenshot tool (15 s at most), and when that fails or writes 1024 bytes or
// fewer, with one frame from ffmpeg (20 s at most). Returns the PNG's path, or the failure's text.
Result<std::filesystem::path> take_screenshot(shell::App& app,
                                              const platform::CaptureDevices& devices,
                                              const platform::ProcessLauncher& launcher,
                                              std::int32_t x, std::int32_t y, std::int32_t w,
                                              std::int32_t h);

// The fallback's screen device and its crop origin for a region whose corner is (x, y): the index
// paired with the monitor (sorted by x, then y) that holds the corner, and the corner relative to
// the monitor that index belongs to. Without monitors the first index and the corner itself.
struct GrabSource {
  std::uint32_t device = 1;
  std::int32_t crop_x = 0;
  std::int32_t crop_y = 0;
  bool operator==(const GrabSource&) const = default;
};
GrabSource choose_grab_source(std::span<const std::uint32_t> indices,
                              const std::optional<std::vector<shell::Monitor>>& monitors,
                              std::int32_t x, std::int32_t y);

// The screenshot tool's arguments: "-R", "x,y,w,h" in points, "-x", the path.
std::vector<std::string> screenshot_tool_arguments(std::int32_t x, std::int32_t y, std::int32_t w,
                                                   std::int32_t h, double scale,
                                                   const std::filesystem::path& png);

}  // namespace tovalin::capture
