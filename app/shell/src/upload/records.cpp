/*
 * Converts the service's reply records into the app's result type, a log text and the JSON objects
 * handed to pages, with ordered_json keeping the member order fixed.
 */
#include "upload/records.h"

#include <fmt/format.h>

#include "json/quote.h"

namespace tovalin::upload {

UploadUrls to_upload_urls(UploadResponse response) {
  // mp4 becomes mp4_url and gif becomes gif_url; the strings are moved out of the response, which
  // is taken by value.
  return {std::move(response.mp4), std::move(response.gif), response.used, response.limit};
}

std::string diagnostic_text(const UploadUrls& urls) {
  // Strings are JSON-quoted and an absent GIF prints as None, giving gif_url: None when the reply
  // had no GIF.
  std::string gif = urls.gif_url ? fmt::format("Some({})", json::quoted(*urls.gif_url)) : "None";
  return fmt::format("UploadUrls {{ mp4_url: {}, gif_url: {}, used: {}, limit: {} }}",
                     json::quoted(urls.mp4_url), gif, urls.used, urls.limit);
}

nlohmann::ordered_json to_json(const AuthResponse& auth) {
  return {{"api_key", auth.api_key}, {"email", auth.email}};
}

nlohmann::ordered_json to_json(const QuotaResponse& quota) {
  return {{"used", quota.used}, {"limit", quota.limit}};
}

// A missing thumbnail becomes JSON null, so every entry object has the same seven members.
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
