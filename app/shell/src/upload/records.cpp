#include "upload/records.h"

#include <fmt/format.h>

namespace tovalin::upload {
namespace {

// A text as a log line shows it: in double quotes, with the quote, the backslash and control
// characters escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", byte);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
          // U+0080 to U+009F, the second block of control characters.
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[++i]));
        } else {
          out += text[i];
        }
    }
  }
  return out + "\"";
}

}  // namespace

UploadUrls to_upload_urls(UploadResponse response) {
  return {std::move(response.mp4), std::move(response.gif), response.used, response.limit};
}

std::string diagnostic_text(const UploadUrls& urls) {
  std::string gif = urls.gif_url ? fmt::format("Some({})", debug_quoted(*urls.gif_url)) : "None";
  return fmt::format("UploadUrls {{ mp4_url: {}, gif_url: {}, used: {}, limit: {} }}",
                     debug_quoted(urls.mp4_url), gif, urls.used, urls.limit);
}

nlohmann::ordered_json to_json(const AuthResponse& auth) {
  return {{"api_key", auth.api_key}, {"email", auth.email}};
}

nlohmann::ordered_json to_json(const QuotaResponse& quota) {
  return {{"used", quota.used}, {"limit", quota.limit}};
}

nlohmann::ordered_json to_json(const UploadEntry& entry) {
  return {{"id", entry.id},
          {"url", entry.url},
          {"page_url", entry.page_url},
          {"file_type", entry.file_type},
          {"size", entry.size},
          {"created_at", entry.created_at},
          {"thumb_url", entry.thumb_url ? nlohmann::ordered_json(*entry.thumb_url) : nullptr}};
}

nlohmann::ordered_json to_json(const ListResponse& list) {
  auto uploads = nlohmann::ordered_json::array();
  for (const auto& entry : list.uploads) uploads.push_back(to_json(entry));
  return {{"uploads", std::move(uploads)}, {"used", list.used}, {"limit", list.limit}};
}

nlohmann::ordered_json to_json(const ProgressPayload& progress) {
  return {{"phase", progress.phase}, {"percent", progress.percent}};
}

}  // namespace tovalin::upload
