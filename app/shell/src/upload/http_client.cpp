/*
 * Converts an HttpRequest into the session's request, runs it and gathers the reply body in
 * memory. File parts become streamed content read on demand, while byte parts are copied. A
 * failure with no reply maps to the client's fixed texts. A failure whose head already arrived
 * keeps its status and has no body.
 */
#include "upload/http_client.h"

#include <fmt/format.h>

namespace tovalin::upload {
namespace {

// A file part is read from disk as the request goes out.
std::variant<std::string, http::StreamedContent> content_of(const FormPart& part) {
  if (const auto* bytes = std::get_if<std::string>(&part.content)) return *bytes;
  const auto& file = std::get<std::shared_ptr<const FileSource>>(part.content);
  // The lambda owns a shared_ptr, so the source stays alive for as long as the session keeps the
  // reader.
  return http::StreamedContent{.size = file->size(),
                               .read = [file](std::uint64_t offset, std::span<char> out) {
                                 return file->read_at(offset, out.data(), out.size());
                               }};
}

// Same-origin redirects are demanded only when a key is sent, so the key header cannot follow a
// redirect to another host.
http::Request service_request(const HttpRequest& request, const HttpLimits& limits) {
  // As is: a file id of "." or ".." stays the one path segment it was sent as.
  http::Request out{.method = request.method,
                    .url = request.url,
                    .dots = http::PathDots::as_is,
                    .same_origin_redirects = request.api_key.has_value(),
                    .limits = limits};
  if (request.api_key) out.headers.push_back({"X-API-Key", *request.api_key});
  if (request.json_body) {
    out.headers.push_back({"Content-Type", "application/json"});
    out.body = *request.json_body;
  }
  for (const auto& part : request.form) {
    out.form.push_back({.name = part.name,
                        .file_name = part.file_name,
                        .content_type = part.content_type,
                        .content = content_of(part)});
  }
  return out;
}

}  // namespace

Result<HttpReply> HttpClient::send(const HttpRequest& request) {
  std::string body;
  http::Receiver receiver{.on_body = [&](std::span<const std::byte> bytes) -> Status {
    // Checked before appending, so the gathered body never grows past 32 MiB.
    if (body.size() + bytes.size() > kMaxReplyBytes) return fail("the reply is too large");
    body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }};
  auto done = session_.perform(service_request(request, limits_), receiver);
  if (done) return HttpReply{done->status, std::move(body)};

  const http::Failure& failure = done.error();
  // A request the session cannot form gets only the fixed builder text, with no URL.
  if (failure.kind == http::FailureKind::unusable_request) return fail(std::string(kBuilderError));
  // The reply's head arrived but its body did not come whole.
  if (failure.reply_started && failure.status != 0) return HttpReply{failure.status, std::nullopt};
  if (failure.kind == http::FailureKind::redirect) {
    return fail(fmt::format("error following redirect for url ({})", failure.url));
  }
  // Any other failure, a timeout included, names the URL as it was sent.
  return fail(fmt::format("error sending request for url ({})", failure.url));
}

}  // namespace tovalin::upload
