#include "main/capture_flow.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "capture/active_recording.h"
#include "capture/ffmpeg.h"
#include "capture/mp4_boxes.h"
#include "capture/permission.h"
#include "capture/recording.h"
#include "capture/screenshot.h"
#include "capture/stopping.h"
#include "geometry/indicators.h"
#include "geometry/selection.h"
#include "geometry/virtual_bounds.h"
#include "json/quote.h"
#include "settings/settings.h"
#include "upload/records.h"
#include "upload/upload_files.h"

namespace tovalin {
namespace {

constexpr auto kClearScreenWait = std::chrono::milliseconds(400);

// Gives the window server time to take the hidden windows off the screen before it is read.
void wait_for_clear_screen(shell::App& app) {
  app.clock().sleep_until(app.clock().now() + kClearScreenWait);
}

// Window, event and notification failures never stop the flow; they are ignored.
void show_window(shell::App& app, std::string_view label) {
  if (auto window = app.get_window(label)) (void)window->show();
}
void hide_window(shell::App& app, std::string_view label) {
  if (auto window = app.get_window(label)) (void)window->hide();
}
void progress(shell::App& app, std::string phase, double percent) {
  (void)app.emit("upload-progress",
                 upload::to_json(upload::ProgressPayload{std::move(phase), percent}));
}
void notify(shell::Notifier& notifier, std::string_view title, std::string_view body) {
  (void)notifier.notify(title, body);
}

}  // namespace

void open_overlay(shell::App& app, const AppState& state, std::string_view mode) {
  if (state.capture_active()) return;
  auto overlay = app.get_window("overlay");
  if (!overlay) return;
  nlohmann::json payload = {{"mode", mode}};
  // Every failure below is ignored: the remaining steps still run.
  if (overlay->is_visible().value_or(false)) {
    (void)app.emit("capture-mode", payload);
    return;
  }
  if (auto bounds = geometry::virtual_bounds(app)) {
    (void)overlay->set_position({bounds->x, bounds->y});
    (void)overlay->set_size(shell::size_of(*bounds));
  }
  (void)overlay->set_always_on_top(true);
  (void)overlay->show();
  (void)overlay->set_focus();
  (void)app.emit("capture-mode", payload);
}

namespace {

std::uint64_t now_ms() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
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
                          const std::shared_ptr<capture::Recording>& recording) {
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
  wait_for_clear_screen(app);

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

Status stop_capture(shell::App& app, const Services& services) {
  // Taking the recording clears the flag in the same step, so of stops that arrive together only
  // one gets it; the others find nothing running.
  auto recording = services.recording.claim(services.state);
  if (!recording) return fail("No active capture");
  app.runtime().spawn([&app, &services, recording] { finish_capture(app, services, recording); });
  return {};
}

void toggle_capture(shell::App& app, const Services& services) {
  auto recording = services.recording.claim(services.state);
  if (!recording) {
    open_overlay(app, services.state, "record");
    return;
  }
  app.runtime().spawn([&app, &services, recording] { finish_capture(app, services, recording); });
}

namespace {

namespace fs = std::filesystem;

template <class... Args>
void log(fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "[finish_capture] {}\n", fmt::format(format, std::forward<Args>(args)...));
}

// Removals that fail are ignored.
void remove_files(const capture::RecordingFiles& files) {
  std::error_code ignored;
  fs::remove(files.primary, ignored);
  if (files.secondary) fs::remove(*files.secondary, ignored);
}

std::string path_text(const fs::path& path) { return path.string(); }
std::string diagnostic(const fs::path& path) { return json::quoted(path.string()); }
std::string diagnostic(const std::optional<fs::path>& path) {
  return path ? fmt::format("Some({})", diagnostic(*path)) : "None";
}

// A file that the encoder did not finish is never delivered: the user is told why, and a file that
// holds frames is kept, cut back to its whole fragments so that it plays, and named; one without
// frames is removed.
void report_encoder_failure(shell::App& app, const Services& services,
                            const capture::RecordingFiles& files, const std::string& reason) {
  log("Encoder failed: {}", reason);
  if (auto cut = capture::cut_to_whole_boxes(files.primary); !cut) log("{}", cut.error());
  if (!capture::holds_video_frame(app, files.primary)) {
    notify(services.notifier, "Recording failed", fmt::format("Error: {}", reason));
    remove_files(files);
    return;
  }
  log("Keeping the unfinished capture at {}", path_text(files.primary));
  notify(services.notifier, "Recording failed",
         fmt::format("Error: {}\nRecording kept at {}", reason, path_text(files.primary)));
}

// Uploads the files and tells the user; true when the service took them.
bool deliver(shell::App& app, const Services& services, const Settings& settings,
             const capture::RecordingFiles& files) {
  // Without an ffmpeg the capture goes without its poster.
  auto ffmpeg = capture::find_ffmpeg(app);
  auto urls = upload::upload_files(settings, upload::progress_events(app),
                                   ffmpeg ? std::optional(*ffmpeg) : std::nullopt, files.primary,
                                   files.secondary, settings.output_format);
  if (!urls) {
    log("Upload failed: {}", urls.error());
    notify(services.notifier, "Upload failed",
           fmt::format("Error: {}\nRecording kept at {}", urls.error(), path_text(files.primary)));
    return false;
  }
  log("Upload succeeded: {}", upload::diagnostic_text(*urls));
  const std::string link = urls->gif_url.value_or(urls->mp4_url);
  (void)services.clipboard.write_text(link);
  (void)app.emit("upload-complete", nullptr);
  notify(services.notifier, "Capture uploaded!", fmt::format("Link copied: {}", link));
  return true;
}

}  // namespace

void finish_capture(shell::App& app, const Services& services,
                    std::shared_ptr<capture::Recording> recording) {
  // The program already counts as idle: taking the recording cleared the flag and the start time.
  recording->halt();
  hide_window(app, "recording");
  hide_window(app, "region-border");
  Settings settings = load_settings_inner(services.credentials);
  log("Starting...");
  show_window(app, "progress");
  progress(app, "Preparing capture...", 5.0);

  log("Stopping recording...");
  auto files = recording->stop(app, settings.output_format);
  recording.reset();
  log("Recording stopped. MP4: {}, GIF: {}", diagnostic(files.primary),
      diagnostic(files.secondary));
  std::error_code size_error;
  auto size = fs::file_size(files.primary, size_error);
  if (size_error) size = 0;
  log("MP4 file size: {} bytes", size);
  if (files.encoder_failure) {
    report_encoder_failure(app, services, files, *files.encoder_failure);
    log("Done, hiding progress window");
    hide_window(app, "progress");
    return;
  }
  if (size < 1024) {
    log("MP4 too small - FFmpeg likely failed to capture. Check Screen Recording permission.");
    notify(services.notifier, "Recording failed",
           "No video data captured. Check Screen Recording permission in System Preferences "
           "\u2192 Privacy & Security.");
    remove_files(files);
    hide_window(app, "progress");
    return;
  }
  progress(app, settings.output_format == "mp4" ? "Preparing upload..." : "Converting to GIF...",
           20.0);

  bool uploaded = false;
  if (!settings.server_url.empty() && !settings.api_key.empty()) {
    uploaded = deliver(app, services, settings, files);
  } else {
    log("No server configured, skipping upload");
  }
  if (uploaded) {
    remove_files(files);
  } else {
    log("Upload did not succeed, keeping local capture at {}", path_text(files.primary));
  }
  log("Done, hiding progress window");
  hide_window(app, "progress");
}

namespace {

// Window, event, clipboard and notification failures are ignored throughout.
void deliver_screenshot(shell::App& app, const Services& services, const Settings& settings,
                        const std::filesystem::path& png) {
  if (auto progress = app.get_window("progress")) (void)progress->show();
  (void)app.emit("upload-progress", upload::to_json(upload::ProgressPayload{"Uploading...", 50.0}));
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
  std::filesystem::remove(png, ignored);
}

}  // namespace

Status take_screenshot(shell::App& app, const Services& services, double x, double y, double w,
                       double h, std::optional<double> dpr) {
  auto selection = selection_to_desktop(app, x, y, w, h, dpr);
  if (!selection) return fail(selection.error());
  const DesktopRect& region = selection->rect;
  if (region.w < 1 || region.h < 1) return fail("Selection too small");
  if (auto allowed =
          ensure_capture_permission(app, services.screen, services.launcher, services.notifier);
      !allowed) {
    return allowed;
  }
  hide_window(app, "main");
  hide_window(app, "overlay");
  wait_for_clear_screen(app);
  Settings settings = load_settings_inner(services.credentials);

  auto png = capture::take_screenshot(app, services.devices, services.launcher, region.x, region.y,
                                      region.w, region.h);
  if (png) {
    deliver_screenshot(app, services, settings, *png);
  } else {
    notify(services.notifier, "Screenshot failed", png.error());
  }
  if (auto progress = app.get_window("progress")) (void)progress->hide();
  return {};
}

}  // namespace tovalin
