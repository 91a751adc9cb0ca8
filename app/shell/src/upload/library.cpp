/*
 * Runs the keyed list, quota and delete exchanges through one fetch template. Each exchange builds
 * a fresh client, sends with the stored key and decodes the reply into the record type its caller
 * names.
 */
#include "upload/library.h"

#include "base/utf8.h"
#include "upload/http_client.h"
#include "upload/key_redaction.h"
#include "upload/service_address.h"

namespace tovalin::upload {
namespace {

template <class Record>
Result<Record> fetch(const Settings& settings, std::string method, std::string_view path,
                     std::string_view send_prefix) {
  HttpClient client;
  auto reply = client.send({.method = std::move(method),
                            .url = endpoint_url(settings.server_url, path),
                            .api_key = settings.api_key});
  if (!reply) return fail(std::string(send_prefix) + reply.error());
  // A failure body is shown as lossy UTF-8 with the key redacted, so a service that echoes the key
  // cannot carry it into the error text.
  if (!is_success(reply->status)) {
    std::string body = utf8_lossy(reply->body.value_or(""));
    return fail("Server error: " + redact_key(std::move(body), settings.api_key));
  }
  const auto& body = reply->body;
  // A success whose body was cut off or was too large is reported as the same decoding error as
  // malformed JSON.
  if (!body) return fail("Parse error: " + std::string(kDecodeError));
  auto record = json::read<Record>(*body);
  if (!record) return fail("Parse error: " + std::string(kDecodeError));
  return std::move(*record);
}

}  // namespace

Result<ListResponse> list_uploads(const Settings& settings) {
  return fetch<ListResponse>(settings, "GET", "/api/uploads", "Failed to fetch uploads: ");
}

Result<QuotaResponse> check_quota(const Settings& settings) {
  return fetch<QuotaResponse>(settings, "GET", "/api/quota", "Failed to check quota: ");
}

Result<DeleteResponse> delete_upload(const Settings& settings, std::string_view file_id) {
  return fetch<DeleteResponse>(settings, "DELETE", "/api/upload/" + percent_encode_segment(file_id),
                               "Failed to delete: ");
}

}  // namespace tovalin::upload
