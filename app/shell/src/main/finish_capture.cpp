/*
 * Carries one recording from stop to delivery: halts it, hides the recording windows, shows
 * progress, stops it to get its files, then takes one of three endings. An encoder failure is
 * reported and the file kept or removed according to whether it holds a frame; a primary file
 * under 1024 bytes counts as empty and is removed; otherwise the files are uploaded when both
 * server URL and API key are set. Local files are removed only after a successful upload, and the
 * progress window is hidden at the end of each path.
 */
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "capture/ffmpeg.h"
#include "capture/mp4_boxes.h"
#include "capture/recording.h"
#include "capture/stopping.h"
#include "json/quote.h"
#include "main/capture_bodies.h"
#include "settings/settings.h"
#include "upload/records.h"
#include "upload/upload_files.h"

namespace tovalin {
namespace {

namespace fs = std::filesystem;

// Each line goes to standard error behind the "[finish_capture] " prefix.
template <class... Args>
void log(fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "[finish_capture] {}\n", fmt::format(format, std::forward<Args>(args)...));
}

// Window, event and notification failures never stop the flow; they are ignored.
void show_window(shell::App& app, std::string_view label) {
  if (auto window = app.get_window(label)) (void)window->show();
}
void hide_window(shell::App& app, std::string_view label) {
  if (auto window = app.get_window(label)) (void)window->hide();
}
void progress(shell::App& app, std::string phase, double percent) {
  (void)app.emit("upload-progress", upload::to_json(upload::ProgressPayload{phase, percent}));
}
void notify(shell::Notifier& notifier, std::string_view title, std::string_view body) {
  (void)notifier.notify(title, body);
}

// Removals that fail are ignored.
void remove_files(const capture::RecordingFiles& files) {
  // The error_code overload keeps a missing or locked file from throwing.
  std::error_code ignored;
  fs::remove(files.primary, ignored);
  if (files.secondary) fs::remove(*files.secondary, ignored);
}

std::string path_text(const fs::path& path) { return path.string(); }
// Paths appear JSON-quoted in the log; an optional path reads as Some("…") or None.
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
  // The cut comes first so the frame check sees the trimmed file; a failed cut is only logged and
  // the check then runs on the file as it is.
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
  // The GIF link is preferred when the service returned one, otherwise the MP4 link is copied and
  // shown.
  const std::string& link = urls->gif_url ? *urls->gif_url : urls->mp4_url;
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
  // Settings are read afresh here, so the output format and upload target are those in force when
  // the recording stops.
  Settings settings = load_settings_inner(services.credentials);
  log("Starting...");
  show_window(app, "progress");
  progress(app, "Preparing capture...", 5.0);

  log("Stopping recording...");
  auto files = recording->stop(app, settings.output_format);
  // Drops this flow's share of the recording once its files are in hand.
  recording.reset();
  log("Recording stopped. MP4: {}, GIF: {}", diagnostic(files.primary),
      diagnostic(files.secondary));
  std::error_code size_error;
  // A size that cannot be read counts as zero, so a missing primary file falls into the too-small
  // branch below and is reported as empty.
  auto size = fs::file_size(files.primary, size_error);
  if (size_error) size = 0;
  log("MP4 file size: {} bytes", size);
  // The encoder check comes before the size check, so an unfinished file that still holds frames
  // is kept even when it is under 1024 bytes.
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
  // Only the format "mp4" shows "Preparing upload..."; any other format shows "Converting to
  // GIF...", both at 20 percent.
  progress(app, settings.output_format == "mp4" ? "Preparing upload..." : "Converting to GIF...",
           20.0);

  bool uploaded = false;
  // An empty URL or empty key skips the upload; the files are then kept, like after a failed
  // upload.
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

}  // namespace tovalin
