/*
 * Uploads a capture and its companions as one multipart POST. The output format decides which
 * files are opened as streamed parts, and a poster still is made with ffmpeg when possible. The
 * reply is read as an UploadResponse, and progress goes to the caller's report at 50 and then 100
 * percent. When the server rejects the poster part with LIMIT_UNEXPECTED_FILE, the same request is
 * sent again on the same client without it.
 */
#include "upload/upload_files.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/utf8.h"
#include "upload/http_status.h"
#include "upload/key_redaction.h"
#include "upload/path_names.h"
#include "upload/poster.h"
#include "upload/service_address.h"

namespace tovalin::upload {
namespace {

std::string part_file_name(const std::filesystem::path& path) {
  // A path with no file name gives an empty part name rather than a failure.
  return utf8_lossy(file_name(path).value_or(""));
}

// The whole still, or none when it cannot be read; its file is deleted either way.
std::optional<std::string> take_poster(const std::filesystem::path& path) {
  std::optional<std::string> bytes;
  if (std::ifstream file{path, std::ios::binary}) {
    std::string read{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The bytes read are kept unless the stream went bad; reaching the end of the file alone does
    // not discard them.
    if (!file.bad()) bytes = std::move(read);
  }
  std::error_code ignored;
  // The file is removed whether or not it was read, so no still stays behind in the temporary
  // directory.
  std::filesystem::remove(path, ignored);
  return bytes;
}

std::string body_text(const HttpReply& reply, std::string_view api_key) {
  return redact_key(utf8_lossy(reply.body.value_or("")), api_key);
}

}  // namespace

std::vector<FormPart> build_upload_form(const UploadContent& content, bool with_poster) {
  std::vector<FormPart> parts;
  // A null source adds no part, so for "gif" output only the gif part is sent.
  if (content.primary) {
    parts.push_back({"mp4", content.primary_name, "video/mp4", content.primary});
  }
  if (content.gif) parts.push_back({"gif", content.gif_name, "image/gif", content.gif});
  if (with_poster && content.poster) {
    parts.push_back({"thumb", "poster.jpg", "image/jpeg", *content.poster});
  }
  return parts;
}

ProgressReport progress_events(shell::App& app) {
  // The lambda holds the app by reference, so the app must outlive the report; a failed emit is
  // dropped.
  return [&app](std::string phase, double percent) {
    (void)app.emit("upload-progress", to_json(ProgressPayload{std::move(phase), percent}));
  };
}

Result<UploadUrls> upload_files(const Settings& settings, const ProgressReport& report,
                                const std::optional<std::filesystem::path>& ffmpeg,
                                const std::filesystem::path& primary_path,
                                const std::optional<std::filesystem::path>& secondary_path,
                                std::string_view output_format) {
  // After a large capture has gone, the service may take a while to store it before it answers.
  HttpClient client(HttpLimits{.stall = std::chrono::seconds(120)});
  UploadContent content;
  // "gif" sends the primary file as the GIF with no MP4, and "mp4" sends the MP4 alone. Any other
  // format sends the MP4 plus the secondary file as the GIF when one is given.
  if (output_format != "gif") {
    auto primary = FileSource::open(primary_path);
    if (!primary) return fail("Failed to read MP4: " + primary.error());
    content.primary = *primary;
    content.primary_name = part_file_name(primary_path);
  }
  std::optional<std::filesystem::path> gif_path;
  if (output_format == "gif") {
    gif_path = primary_path;
  } else if (output_format != "mp4") {
    gif_path = secondary_path;
  }
  if (gif_path) {
    auto gif = FileSource::open(*gif_path);
    if (!gif) return fail("Failed to read GIF: " + gif.error());
    content.gif = *gif;
    content.gif_name = part_file_name(*gif_path);
  }
  // There is no poster for "png" output or without ffmpeg, and a poster that fails just leaves the
  // upload without one.
  auto poster_path =
      output_format == "png" || !ffmpeg ? std::nullopt : make_poster(*ffmpeg, primary_path);
  HttpRequest request{.method = "POST",
                      .url = endpoint_url(settings.server_url, "/api/upload"),
                      .api_key = settings.api_key};

  report("Uploading...", 50.0);
  if (poster_path) content.poster = take_poster(*poster_path);

  bool with_poster = content.poster.has_value();
  request.form = build_upload_form(content, with_poster);
  auto reply = client.send(request);
  if (!reply) return fail("Upload failed: " + reply.error());

  // Only a 400 to a request that carried a poster is checked for the poster rejection; any other
  // 400 text is reported at once.
  if (with_poster && reply->status == 400) {
    std::string text = body_text(*reply, settings.api_key);
    if (text.find("LIMIT_UNEXPECTED_FILE") == std::string::npos) {
      return fail("Server error " + status_text(400) + ": " + text);
    }
    std::fputs("[upload] server doesn't accept posters yet, retrying without one\n", stderr);
    request.form = build_upload_form(content, false);
    reply = client.send(request);
    if (!reply) return fail("Upload failed: " + reply.error());
  }
  if (!is_success(reply->status)) {
    return fail("Server error " + status_text(reply->status) + ": " +
                body_text(*reply, settings.api_key));
  }

  report("Upload complete!", 100.0);
  const auto& body = reply->body;
  if (!body) return fail("Parse error: " + std::string(kDecodeError));
  auto response = json::read<UploadResponse>(*body);
  if (!response) return fail("Parse error: " + std::string(kDecodeError));
  return to_upload_urls(std::move(*response));
}

}  // namespace tovalin::upload
