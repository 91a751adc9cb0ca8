#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "http/session.h"
#include "upload/file_source.h"

namespace tovalin::upload {

// The client's texts that reach the user behind the flows' prefixes.
inline constexpr std::string_view kBuilderError = "builder error";
inline constexpr std::string_view kDecodeError = "error decoding response body";

// How long the client waits before it gives up on the service, reported as a failed send.
using HttpLimits = http::Limits;

// A reply body beyond this size counts as unreadable, so that no reply can exhaust memory.
inline constexpr std::size_t kMaxReplyBytes = 32u << 20;

// One part of a multipart form: bytes in memory or a file streamed from disk.
struct FormPart {
  std::string name;
  std::string file_name;
  std::string content_type;
  std::variant<std::string, std::shared_ptr<const FileSource>> content;
};

struct HttpRequest {
  std::string method = "GET";  // "GET", "POST" or "DELETE"
  std::string url = {};
  std::optional<std::string> api_key = {};    // sent as "X-API-Key" exactly as given
  std::optional<std::string> json_body = {};  // sent as application/json
  std::vector<FormPart> form = {};            // sent as multipart/form-data when not empty
};

struct HttpReply {
  long status = 0;
  // The whole body, or none when it could not be read to its end (or was too large).
  std::optional<std::string> body;
};

using http::is_success;

// One HTTP client for one operation; the upload's retry goes through the same client and may reuse
// its connection. Redirects are followed, but never to another origin with the API key. Not shared
// between threads.
class HttpClient {
 public:
  explicit HttpClient(HttpLimits limits = {}) : limits_(limits) {}

  // Sends the request and waits for the whole reply. Fails with the client's text when no reply
  // arrives: "builder error", "error sending request for url (...)" or
  // "error following redirect for url (...)".
  Result<HttpReply> send(const HttpRequest& request);

 private:
  http::Session session_;
  HttpLimits limits_;
};

}  // namespace tovalin::upload
