#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.h"

namespace tovalin::upload {

// The service's reply to an upload.
struct UploadResponse {
  std::string mp4;
  std::optional<std::string> gif;
  std::uint64_t used = 0;
  std::uint64_t limit = 0;
};

// The result of an upload, built from the reply field by field.
struct UploadUrls {
  std::string mp4_url;
  std::optional<std::string> gif_url;
  std::uint64_t used = 0;
  std::uint64_t limit = 0;
};

// One stored upload as the list gives it.
struct UploadEntry {
  std::string id;
  std::string url;
  std::string page_url;
  std::string file_type;
  std::uint64_t size = 0;
  std::uint64_t created_at = 0;  // milliseconds since the Unix epoch
  std::optional<std::string> thumb_url;
};

struct ListResponse {
  std::vector<UploadEntry> uploads;
  std::uint64_t used = 0;
  std::uint64_t limit = 0;
};

struct QuotaResponse {
  std::uint64_t used = 0;
  std::uint64_t limit = 0;
};

struct DeleteResponse {
  bool success = false;  // must be present; its value changes nothing
  std::uint64_t used = 0;
  std::uint64_t limit = 0;
};

struct AuthResponse {
  std::string api_key;
  std::string email;
};

// The payload of "upload-progress".
struct ProgressPayload {
  std::string phase;
  double percent = 0;
};

UploadUrls to_upload_urls(UploadResponse response);

// `UploadUrls { mp4_url: "...", gif_url: Some("..."), used: 1, limit: 2 }`, for log lines.
std::string diagnostic_text(const UploadUrls& urls);

// The JSON forms the pages receive. "percent" is always a floating-point number (50.0).
nlohmann::ordered_json to_json(const AuthResponse& auth);
nlohmann::ordered_json to_json(const QuotaResponse& quota);
nlohmann::ordered_json to_json(const UploadEntry& entry);
nlohmann::ordered_json to_json(const ListResponse& list);
nlohmann::ordered_json to_json(const ProgressPayload& progress);

}  // namespace tovalin::upload

namespace tovalin::json {

template <>
struct RecordFields<upload::UploadResponse> {
  using R = upload::UploadResponse;
  static constexpr std::string_view name = "UploadResponse";
  static constexpr auto fields = std::tuple{field("mp4", &R::mp4), field("gif", &R::gif),
                                            field("used", &R::used), field("limit", &R::limit)};
};

template <>
struct RecordFields<upload::UploadEntry> {
  using R = upload::UploadEntry;
  static constexpr std::string_view name = "UploadEntry";
  // An entry in the array form may stop before its thumbnail.
  static constexpr auto fields = std::tuple{field("id", &R::id),
                                            field("url", &R::url),
                                            field("page_url", &R::page_url),
                                            field("file_type", &R::file_type),
                                            field("size", &R::size),
                                            field("created_at", &R::created_at),
                                            field("thumb_url", &R::thumb_url, Absence::defaulted)};
};

template <>
struct RecordFields<upload::ListResponse> {
  using R = upload::ListResponse;
  static constexpr std::string_view name = "ListResponse";
  static constexpr auto fields =
      std::tuple{field("uploads", &R::uploads), field("used", &R::used), field("limit", &R::limit)};
};

template <>
struct RecordFields<upload::QuotaResponse> {
  using R = upload::QuotaResponse;
  static constexpr std::string_view name = "QuotaResponse";
  static constexpr auto fields = std::tuple{field("used", &R::used), field("limit", &R::limit)};
};

template <>
struct RecordFields<upload::DeleteResponse> {
  using R = upload::DeleteResponse;
  static constexpr std::string_view name = "DeleteResponse";
  static constexpr auto fields =
      std::tuple{field("success", &R::success), field("used", &R::used), field("limit", &R::limit)};
};

template <>
struct RecordFields<upload::AuthResponse> {
  using R = upload::AuthResponse;
  static constexpr std::string_view name = "AuthResponse";
  static constexpr auto fields =
      std::tuple{field("api_key", &R::api_key), field("email", &R::email)};
};

}  // namespace tovalin::json
