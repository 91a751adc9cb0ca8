/*
 * Captures a selected screen region as a PNG and uploads it. take_screenshot maps the overlay's
 * selection to desktop coordinates and checks capture permission. It then hides the main and
 * overlay windows, waits 400 ms, and captures. deliver shows progress, uploads the file, copies
 * the returned link and deletes the local file. Failures after the permission check are reported
 * only as notifications.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "capture/permission.h"
#include "capture/screenshot.h"
#include "geometry/selection.h"
#include "main/capture_bodies.h"
#include "settings/settings.h"
#include "upload/records.h"
#include "upload/upload_files.h"

namespace tovalin {
namespace {

// Gives the windows just hidden time to leave the screen before the capture starts.
constexpr auto kClearScreenWait = std::chrono::milliseconds(400);

// Window, event, clipboard and notification failures are ignored throughout.
void notify(shell::Notifier& notifier, std::string_view title, std::string_view body) {
  (void)notifier.notify(title, body);
}

void deliver(shell::App& app, const Services& services, const Settings& settings,
             const std::filesystem::path& png) {
  if (auto progress = app.get_window("progress")) (void)progress->show();
  (void)app.emit("upload-progress", upload::to_json(upload::ProgressPayload{"Uploading...", 50.0}));
  // Without a server URL or API key, no upload happens. The progress window stays up until
  // take_screenshot hides it.
  if (settings.server_url.empty() || settings.api_key.empty()) return;  // the PNG stays
  auto urls = upload::upload_files(settings, upload::progress_events(app), std::nullopt, png,
                                   std::nullopt, "png");
  if (!urls) {
    notify(services.notifier, "Upload failed",
           fmt::format("{}\nScreenshot kept at {}", urls.error(), png.string()));
    return;
  }
  (void)services.clipboard.write_text(urls->mp4_url);
  (void)app.emit("upload-complete", nullptr);
  notify(services.notifier, "Screenshot uploaded!", fmt::format("Link copied: {}", urls->mp4_url));
  std::error_code ignored;
  // The local PNG is removed only after a successful upload; a failed removal is ignored.
  std::filesystem::remove(png, ignored);
}

}  // namespace

Status take_screenshot(shell::App& app, const Services& services, double x, double y, double w,
                       double h, std::optional<double> dpr) {
  auto selection = selection_to_desktop(app, x, y, w, h, dpr);
  if (!selection) return fail(selection.error());
  const DesktopRect& region = selection->rect;
  // A region under one unit in either dimension is rejected; for example, 0.5 wide fails.
  if (region.w < 1 || region.h < 1) return fail("Selection too small");
  if (auto allowed =
          ensure_capture_permission(app, services.screen, services.launcher, services.notifier);
      !allowed) {
    return allowed;
  }
  for (const char* label : {"main", "overlay"}) {
    if (auto window = app.get_window(label)) (void)window->hide();
  }
  std::this_thread::sleep_for(kClearScreenWait);
  Settings settings = load_settings_inner(services.credentials);

  auto png = capture::take_screenshot(app, services.devices, services.launcher, region.x, region.y,
                                      region.w, region.h);
  if (png) {
    deliver(app, services, settings, *png);
  } else {
    notify(services.notifier, "Screenshot failed", png.error());
  }
  // Reached on every path after capture, so the progress window is hidden whether the upload
  // succeeded or not.
  if (auto progress = app.get_window("progress")) (void)progress->hide();
  // Returns success even when the capture or upload failed, since those were already reported by
  // notification.
  return {};
}

}  // namespace tovalin
