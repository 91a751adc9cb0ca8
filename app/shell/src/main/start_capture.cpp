#include <chrono>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "capture/active_recording.h"
#include "capture/permission.h"
#include "geometry/indicators.h"
#include "geometry/selection.h"
#include "geometry/virtual_bounds.h"
#include "main/capture_bodies.h"
#include "settings/settings.h"

namespace tovalin {
namespace {

constexpr auto kClearScreenWait = std::chrono::milliseconds(400);

std::uint64_t now_ms() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

void hide_window(shell::App& app, std::string_view label) {
  if (auto window = app.get_window(label)) (void)window->hide();
}

// Spreads the outline's window over the desktop, cut down to a ring around the region so that
// nothing of it lies over what is recorded, and tells its page where the region is. Window and
// event failures are ignored.
void show_outline(shell::App& app, const DesktopRect& region,
                  const std::optional<DesktopRect>& bounds) {
  auto outline = app.get_window("region-border");
  if (!outline) return;
  shell::PhysicalPosition origin{0, 0};
  if (bounds) {
    origin = {bounds->x, bounds->y};
    (void)outline->set_position(origin);
    (void)outline->set_size(shell::size_of(*bounds));
  } else if (auto at = outline->inner_position()) {
    origin = *at;
  }
  auto reach = static_cast<std::int32_t>(
      std::ceil(geometry::kOutlineReach * outline->scale_factor().value_or(1.0)));
  (void)outline->set_shape(geometry::outline_shape(region, origin, reach));
  (void)outline->set_ignore_cursor_events(true);
  (void)outline->set_always_on_top(true);
  (void)outline->show();
  (void)app.emit("recording-region", nlohmann::ordered_json{{"x", region.x},
                                                            {"y", region.y},
                                                            {"w", region.w},
                                                            {"h", region.h},
                                                            {"originX", bounds ? bounds->x : 0},
                                                            {"originY", bounds ? bounds->y : 0}});
}

void show_pill(shell::App& app, const DesktopRect& region, double scale,
               const std::optional<DesktopRect>& bounds, std::uint64_t start_ms) {
  auto pill = app.get_window("recording");
  if (!pill) return;
  (void)pill->set_position(geometry::place_pill(region, scale, bounds));
  (void)pill->show();
  (void)app.emit("recording-timer-reset", start_ms);
}

// An encoder that ends by itself ends its recording at once, if that recording still runs: the one
// finish flow is run for it, which tells the user why, as for a stop.
void end_with_the_encoder(shell::App& app, const Services& services,
                          std::shared_ptr<capture::Recording> recording) {
  std::weak_ptr<capture::Recording> watched = recording;
  recording->encoder_watch().on_end([&app, &services, watched] {
    auto ended = watched.lock();
    auto claimed = ended ? services.recording.claim(services.state, *ended) : nullptr;
    if (!claimed) return;  // a stop took it first, and its flow waits for this encoder
    fmt::print(stderr, "[recording] The encoder ended by itself; the recording ends\n");
    app.runtime().spawn([&app, &services, claimed] { finish_capture(app, services, claimed); });
  });
}

}  // namespace

Status start_capture(shell::App& app, const Services& services, double x, double y, double w,
                     double h, std::optional<double> dpr) {
  auto selection = selection_to_desktop(app, x, y, w, h, dpr);
  if (!selection) return fail(selection.error());
  DesktopRect region = selection->rect;
  region.w -= region.w % 2;
  region.h -= region.h % 2;
  if (region.w < 10 || region.h < 10) return fail("Selection too small");
  if (auto allowed =
          ensure_capture_permission(app, services.screen, services.launcher, services.notifier);
      !allowed) {
    return allowed;
  }
  Settings settings = load_settings_inner(services.credentials);
  if (settings.fps == 0) return fail("FPS not configured");

  hide_window(app, "main");
  hide_window(app, "overlay");
  app.clock().sleep_until(app.clock().now() + kClearScreenWait);

  // One recording at a time: a start while one runs (only possible without the overlay, which
  // cannot open then) is refused before any encoder starts.
  auto& active = services.recording;
  if (active.running()) return fail("Recording failed to start: a recording is already running");
  auto recording = capture::Recording::start(
      app, services.screen, services.devices, region.x, region.y, region.w, region.h, settings.fps,
      settings.audio_device, settings.quality, settings.show_cursor);
  if (!recording) return fail("Recording failed to start: " + recording.error());
  std::uint64_t start_ms = now_ms();
  if (auto confirmed = (*recording)->confirm_start(); !confirmed) {
    return fail("Recording failed to start: " + confirmed.error());
  }
  std::filesystem::path mp4 = (*recording)->outputs().mp4;
  if (auto activated = active.activate(*recording, services.state, start_ms); !activated) {
    // Another start won the slot meanwhile: this one's encoder is ended and its file removed.
    recording->reset();
    std::error_code ignored;
    std::filesystem::remove(mp4, ignored);
    return fail("Recording failed to start: " + activated.error());
  }

  auto bounds = geometry::virtual_bounds(app);
  show_outline(app, region, bounds);
  show_pill(app, region, selection->scale, bounds, start_ms);
  // Only once the pill and the outline are up, so that an end that comes meanwhile hides them.
  end_with_the_encoder(app, services, *recording);

  std::string body = fmt::format("Press {} to stop", settings.hotkey);
  app.runtime().spawn([&notifier = services.notifier, body] {
    // Nobody waits for this task; a failure to show the notification is ignored.
    (void)notifier.notify("Recording", body);
  });
  return {};
}

}  // namespace tovalin
