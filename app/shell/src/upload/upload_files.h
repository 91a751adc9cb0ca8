#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "settings/settings.h"
#include "shell/app.h"
#include "upload/file_source.h"
#include "upload/http_client.h"
#include "upload/records.h"

namespace tovalin::upload {

// Where an upload tells how far it has come: a phase and a percentage.
using ProgressReport = std::function<void(std::string phase, double percent)>;
// The program's report: "upload-progress" {phase, percent} to every page; a failure to deliver
// the event changes nothing about the upload.
ProgressReport progress_events(shell::App& app);

// Sends one finished capture to the service as one multipart request and returns its links. For
// recordings it adds a poster still made with `ffmpeg` (none: no poster), and sends once more
// without it when the service refuses the poster. Reports "Uploading..." at 50 and "Upload
// complete!" at 100. `output_format` is "mp4", "gif", "png" or anything else, which behaves as
// "both". The capture files are only read; the poster's file is always deleted.
Result<UploadUrls> upload_files(const Settings& settings, const ProgressReport& report,
                                const std::optional<std::filesystem::path>& ffmpeg,
                                const std::filesystem::path& primary_path,
                                const std::optional<std::filesystem::path>& secondary_path,
                                std::string_view output_format);

// What one upload sends: the capture files, opened and read from disk as the request goes out, and
// the poster still in memory.
struct UploadContent {
  std::shared_ptr<const FileSource> primary;  // the "mp4" part
  std::string primary_name;
  std::shared_ptr<const FileSource> gif;  // the "gif" part
  std::string gif_name;
  std::optional<std::string> poster;  // the "thumb" part
};

// The form's parts in their order: "mp4", "gif", then "thumb" when `with_poster` and there is one.
std::vector<FormPart> build_upload_form(const UploadContent& content, bool with_poster);

}  // namespace tovalin::upload
