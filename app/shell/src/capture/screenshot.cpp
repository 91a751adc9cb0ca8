/*
 * Takes a region screenshot in two tiers. The system screenshot tool runs first with the region in
 * points and writes the PNG itself. If its run or its file falls short, whatever it left is
 * removed, and the fallback asks ffmpeg for one frame from a screen device. The device and crop
 * origin are picked by pairing monitors, sorted by position, with the device indices. The fallback
 * writes into a private file created beforehand, and on failure removes that file only when it is
 * still empty.
 */
#include "capture/screenshot.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/timed_run.h"
#include "base/utf8.h"
#include "capture/device_listing.h"
#include "capture/ffmpeg.h"
#include "capture/overlay_scale.h"
#include "capture/temp_files.h"
#include "geometry/rounding.h"

namespace tovalin::capture {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kToolSeconds = 15;
constexpr std::uint64_t kFallbackSeconds = 20;
// The file must be larger than this, so a file of exactly 1024 bytes counts as a failed shot.
constexpr std::uintmax_t kSmallestShot = 1024;

// False when the tool could not run or timed out, exited badly, left no file, or left one too
// small to be a picture.
bool tool_wrote_shot(const Result<CommandOutput>& run, const fs::path& png) {
  if (!run || !run->status.success()) return false;
  std::error_code error;
  auto size = fs::file_size(png, error);
  return !error && size > kSmallestShot;
}

// Half-open on both axes, widened to 64 bits so position plus size cannot overflow: a monitor at x
// 1920 and 1920 wide holds 1920 through 3839, and 3840 belongs to its neighbour.
bool contains(const shell::Monitor& monitor, std::int32_t x, std::int32_t y) {
  std::int64_t mx = monitor.position.x, my = monitor.position.y;
  return mx <= x && x < mx + monitor.size.width && my <= y && y < my + monitor.size.height;
}

}  // namespace

std::vector<std::string> screenshot_tool_arguments(std::int32_t x, std::int32_t y, std::int32_t w,
                                                   std::int32_t h, double scale,
                                                   const fs::path& png) {
  using geometry::to_points;
  // Each of the four values goes through to_points at `scale` and is joined with commas and no
  // spaces.
  return {"-R",
          fmt::format("{},{},{},{}", to_points(x, scale), to_points(y, scale), to_points(w, scale),
                      to_points(h, scale)),
          "-x", path_text(png)};
}

GrabSource choose_grab_source(std::span<const std::uint32_t> indices,
                              const std::optional<std::vector<shell::Monitor>>& monitors,
                              std::int32_t x, std::int32_t y) {
  // An empty index list still yields device 1.
  std::uint32_t first = indices.empty() ? 1 : indices.front();
  if (!monitors) return {first, x, y};
  // A sorted copy leaves the caller's list in its order; the stable sort keeps monitors at equal
  // positions in their listed order.
  auto sorted = *monitors;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    if (a.position.x != b.position.x) return a.position.x < b.position.x;
    return a.position.y < b.position.y;
  });
  std::uint32_t device = first;
  // The i-th sorted monitor pairs with the i-th index. A corner on no monitor, or on one past the
  // last index, keeps `first`.
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (contains(sorted[i], x, y)) {
      if (i < indices.size()) device = indices[i];
      break;
    }
  }
  // The crop origin comes from the first monitor paired with the chosen index. With monitors at
  // (0,0) and (1920,0), indices {1,2} and corner (2000,100), the result is device 2 with crop
  // (80,100).
  for (std::size_t i = 0; i < indices.size() && i < sorted.size(); ++i) {
    if (indices[i] == device) {
      return {device, geometry::saturate_i32(std::int64_t{x} - sorted[i].position.x),
              geometry::saturate_i32(std::int64_t{y} - sorted[i].position.y)};
    }
  }
  return {device, x, y};
}

Result<fs::path> take_screenshot(shell::App& app, const platform::CaptureDevices& devices,
                                 const platform::ProcessLauncher& launcher, std::int32_t x,
                                 std::int32_t y, std::int32_t w, std::int32_t h) {
  fs::path png = fs::temp_directory_path() / ("tovalin-shot-" + random_uuid() + ".png");
  auto tool = output_with_timeout(
      Command{launcher.screenshot_tool(),
              screenshot_tool_arguments(x, y, w, h, macos_overlay_scale(app), png), Stdio::Null,
              Stdio::Null, Stdio::Null},
      kToolSeconds, app.clock());
  if (tool_wrote_shot(tool, png)) return png;
  // Removal is needed: create_private_file below fails when anything is already at the path.
  std::error_code ignored;  // there may be no file at all
  fs::remove(png, ignored);

  auto ffmpeg = find_ffmpeg(app);
  if (!ffmpeg) return fail(ffmpeg.error());
  std::optional<std::vector<shell::Monitor>> monitors;
  // Monitors are listed only while the overlay window exists; without them the corner is used
  // uncropped.
  if (app.get_window("overlay")) {
    if (auto listed = app.available_monitors()) monitors = std::move(*listed);
  }
  auto source = choose_grab_source(macos_screen_indices(app, devices), monitors, x, y);
  if (auto created = create_private_file(png); !created) return fail(created.error());
  auto args = devices.screen_grab_input(source.device);
  // One frame, cropped to w by h at the chosen origin; -y lets ffmpeg overwrite the empty file
  // just made.
  for (std::string arg : {std::string("-frames:v"), std::string("1"), std::string("-vf"),
                          fmt::format("crop={}:{}:{}:{}", w, h, source.crop_x, source.crop_y),
                          std::string("-y"), path_text(png)}) {
    args.push_back(std::move(arg));
  }
  auto grab =
      output_with_timeout(Command{*ffmpeg, std::move(args), Stdio::Null, Stdio::Null, Stdio::Null},
                          kFallbackSeconds, app.clock());
  // A run that ended badly or wrote nothing is a failure too, rather than a path to no picture.
  // The empty file made for ffmpeg holds nothing of it and is removed; anything ffmpeg wrote stays.
  auto holds_nothing = [&] {
    std::error_code error;
    auto size = fs::file_size(png, error);
    return error || size == 0;
  };
  auto failed = [&](std::string why) -> Result<fs::path> {
    if (holds_nothing()) fs::remove(png, ignored);
    return fail(std::move(why));
  };
  if (!grab) return failed(grab.error());
  if (!grab->status.success())
    return failed("ffmpeg screenshot failed: " + grab->status.describe());
  // An ffmpeg that exits cleanly but writes nothing still fails here.
  if (holds_nothing()) return failed("ffmpeg screenshot wrote no file");
  return png;
}

}  // namespace tovalin::capture
