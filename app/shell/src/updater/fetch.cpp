/*
 * Downloads update files. check_update_address decides which addresses may be fetched. fetch runs
 * one GET through an http::Session and streams the body to the caller's handlers. fetch_text
 * builds on fetch to collect a bounded body as a string. fetch turns the session's callbacks into
 * the FetchHandlers contract: on_start fires once before any bytes, and each failure is mapped to
 * a readable reason.
 */
#include "updater/fetch.h"

#include <arpa/inet.h>

#include <fmt/format.h>

#include "http/address.h"
#include "http/session.h"

namespace tovalin::updater {
namespace {

bool is_loopback_host(const std::string& host) {
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
    return (ntohl(address.s_addr) >> 24) == 127;
  }
  return host == "localhost" || host == "[::1]";
}

}  // namespace

Status check_update_address(std::string_view url) {
  auto refused = [&] { return fail(fmt::format("update addresses must use https: `{}`", url)); };
  if (url.find('\0') != std::string_view::npos) return refused();
  auto parts = http::address_parts(url);
  if (!parts) return fail(fmt::format("not an address: `{}`", url));
  if (parts->scheme == "https") return {};
  if (parts->scheme == "http" && parts->host && is_loopback_host(*parts->host)) return {};
  return refused();
}

Status fetch(const std::string& url, const FetchHandlers& handlers, const FetchLimits& limits) {
  if (auto allowed = check_update_address(url); !allowed) return allowed;
  auto answered = [&](long status) {
    return fail(fmt::format("the update server answered {} for {}", status, url));
  };
  std::optional<std::uint64_t> length;
  bool started = false;
  // Called with the first body part, and again after a success in case no body came. So on every
  // success on_start fires exactly once, after the head has set length.
  auto start_once = [&] {
    if (started) return;
    started = true;
    if (handlers.on_start) handlers.on_start(length);
  };
  http::Receiver receiver{.on_head = [&](const http::Head& head) -> Status {
                            // A failing status is rejected from the head, before any body reaches
                            // the handlers.
                            if (!http::is_success(head.status)) return answered(head.status);
                            length = head.length;
                            return {};
                          },
                          .on_body = [&](std::span<const std::byte> bytes) -> Status {
                            start_once();
                            return handlers.on_bytes ? handlers.on_bytes(bytes) : Status{};
                          }};
  http::Session session;
  auto done = session.perform({.url = url,
                               .user_agent = "Tovalin-Updater",
                               .redirects = http::Redirects::https_only,
                               .limits = limits},
                              receiver);
  if (!done) {
    const http::Failure& failure = done.error();
    // Session failures are mapped in order: an unusable request, a refusal with its own text, a
    // non-success status carried by the failure, and otherwise a transport failure with its text.
    if (failure.kind == http::FailureKind::unusable_request) return fail("cannot start a download");
    if (failure.kind == http::FailureKind::refused) return fail(failure.text);
    if (failure.status != 0 && !http::is_success(failure.status)) return answered(failure.status);
    return fail(fmt::format("the request to {} failed: {}", url, failure.text));
  }
  // The completed reply's status is checked as well, so a non-success status fails even when no
  // head callback rejected it.
  if (!http::is_success(done->status)) return answered(done->status);
  start_once();  // an empty body
  return {};
}

Result<std::string> fetch_text(const std::string& url, std::size_t max_bytes,
                               const FetchLimits& limits) {
  std::string body;
  FetchHandlers handlers{.on_bytes = [&](std::span<const std::byte> bytes) -> Status {
    // The check comes before appending, so the body never exceeds max_bytes. With a limit of 1000
    // and 900 bytes held, a 200-byte part fails and ends the fetch.
    if (body.size() + bytes.size() > max_bytes) {
      return fail(fmt::format("the answer from {} is longer than {} bytes", url, max_bytes));
    }
    body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }};
  if (auto fetched = fetch(url, handlers, limits); !fetched) return fail(fetched.error());
  return body;
}

}  // namespace tovalin::updater
