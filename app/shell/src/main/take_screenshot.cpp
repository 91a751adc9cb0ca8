#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "capture/permission.h"
#include "capture/screenshot.h"
#include "geometry/overlay.h"
#include "main/capture_bodies.h"
#include "settings/settings.h"
#include "shell/clipboard.h"
#include "shell/notifier.h"
#include "upload/records.h"
#include "upload/upload_files.h"

namespace tovalin {
namespace {

constexpr auto kClearScreenWait = std::chrono::milliseconds(400);

// Window, event, clipboard and notification failures are ignored throughout.
void notify(shell::App& app, std::string_view title, std::string_view body) {
  if (auto notifier = app.state().try_get<shell::Notifier>()) (void)notifier->notify(title, body);
}

void deliver(shell::App& app, const Settings& settings, const std::filesystem::path& png) {
  if (auto progress = app.get_window("progress")) (void)progress->show();
  (void)app.emit("upload-progress", upload::to_json(upload::ProgressPayload{"Uploading...", 50.0}));
  if (settings.server_url.empty() || settings.api_key.empty()) return;  // the PNG stays
  auto urls = upload::upload_files(app, settings, png, std::nullopt, "png");
  if (!urls) {
    notify(app, "Upload failed",
           fmt::format("{}\nScreenshot kept at {}", urls.error(), png.string()));
    return;
  }
  if (auto clipboard = app.state().try_get<shell::Clipboard>())
    (void)clipboard->write_text(urls->mp4_url);
  (void)app.emit("upload-complete", nullptr);
  notify(app, "Screenshot uploaded!", fmt::format("Link copied: {}", urls->mp4_url));
  std::error_code ignored;
  std::filesystem::remove(png, ignored);
}

}  // namespace

Status take_screenshot(shell::App& app, double x, double y, double w, double h,
                       std::optional<double> dpr) {
  auto selection = selection_to_desktop(app, x, y, w, h, dpr);
  if (!selection) return fail(selection.error());
  const DesktopRect& region = selection->rect;
  if (region.w < 1 || region.h < 1) return fail("Selection too small");
  if (auto allowed = ensure_capture_permission(app); !allowed) return allowed;
  for (const char* label : {"main", "overlay"}) {
    if (auto window = app.get_window(label)) (void)window->hide();
  }
  std::this_thread::sleep_for(kClearScreenWait);
  Settings settings = load_settings_inner();

  auto png = capture::take_screenshot(app, region.x, region.y, region.w, region.h);
  if (png) {
    deliver(app, settings, *png);
  } else {
    notify(app, "Screenshot failed", png.error());
  }
  if (auto progress = app.get_window("progress")) (void)progress->hide();
  return {};
}

}  // namespace tovalin
