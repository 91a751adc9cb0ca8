/*
 * Signs in, registers and deletes accounts on an upload service over HTTP. login and
 * register_account check their fields and share authenticate, which posts the email and password
 * as JSON to the flow's path and reads an AuthResponse from a success reply. Each AuthFlow
 * supplies the path and the failure texts. delete_account sends the password with the stored API
 * key and removes that key from any failure message it returns.
 */
#include "upload/account.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "upload/error_reply.h"
#include "upload/http_client.h"
#include "upload/key_redaction.h"
#include "upload/service_address.h"

namespace tovalin::upload {
namespace {

struct AuthFlow {
  std::string_view path;
  std::string_view send_prefix;  // before the client's text when no reply arrives
  std::string_view fallback;     // when a failure reply carries no message
};

// Login and registration differ only in their path and the wording of their failures.
constexpr AuthFlow kLogin{"/api/login", "Login failed: ", "Login failed"};
constexpr AuthFlow kRegister{"/api/register", "Registration failed: ", "Registration failed"};

std::string json_text(const nlohmann::ordered_json& value) {
  // Dumps compactly, replacing invalid UTF-8 in the email or password instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "héllo!" is 7 bytes but 6
// code points.
std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

Result<AuthResponse> authenticate(const AuthFlow& flow, std::string_view server_url,
                                  std::string_view email, std::string_view password) {
  HttpClient client;
  nlohmann::ordered_json body{{"email", email}, {"password", password}};
  auto reply = client.send(
      {.method = "POST", .url = endpoint_url(server_url, flow.path), .json_body = json_text(body)});
  // A send that got no reply is reported with the flow's prefix, as "Login failed: " followed by
  // the client's text.
  if (!reply) return fail(std::string(flow.send_prefix) + reply.error());
  // The body is read as text before the status is judged; an unreadable body is empty text.
  std::string text = utf8_lossy(reply->body.value_or(""));
  if (!is_success(reply->status)) {
    // The service's own message is used when the failure reply has one; otherwise the flow's
    // fallback text.
    return fail(service_error_message(text).value_or(std::string(flow.fallback)));
  }
  auto auth = json::read<AuthResponse>(text);
  if (!auth) return fail("Parse error: " + auth.error().message());
  return std::move(*auth);
}

}  // namespace

Result<AuthResponse> login(std::string_view server_url, std::string_view email,
                           std::string_view password) {
  if (server_url.empty() || email.empty() || password.empty()) {
    return fail("All fields are required");
  }
  return authenticate(kLogin, server_url, email, password);
}

Result<AuthResponse> register_account(std::string_view server_url, std::string_view email,
                                      std::string_view password) {
  if (server_url.empty() || email.empty() || password.empty()) {
    return fail("All fields are required");
  }
  // The length counts code points, not bytes, so three two-byte letters make three characters and
  // are refused.
  if (code_points(password) < 6) return fail("Password must be at least 6 characters");
  return authenticate(kRegister, server_url, email, password);
}

Status delete_account(const Settings& settings, std::string_view password) {
  HttpClient client;
  nlohmann::ordered_json body{{"password", password}};
  auto reply = client.send({.method = "DELETE",
                            .url = endpoint_url(settings.server_url, "/api/account"),
                            .api_key = settings.api_key,
                            .json_body = json_text(body)});
  if (!reply) return fail("Failed to delete account: " + reply.error());
  if (is_success(reply->status)) return {};
  // Unlike authenticate, the body goes to service_error_message as it came, without utf8_lossy.
  auto message = service_error_message(reply->body.value_or(""));
  // Both the service's message and the fallback pass through redact_key with the account's API key
  // before they are returned.
  return fail(redact_key(message.value_or("Account deletion failed"), settings.api_key));
}

}  // namespace tovalin::upload
