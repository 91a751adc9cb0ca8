#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/session.h"

namespace tovalin::updater {

// Update addresses are https; plain http is taken only for this machine's own loopback
// addresses, where a local update service (a test's, or a mirror on the same machine) answers.
Status check_update_address(std::string_view url);

// How long a fetch waits: for the connection (name look-up included), and for a transfer that
// moves less than one byte a second.
using FetchLimits = http::Limits;

struct FetchHandlers {
  // Once, before the first bytes: the body's length when the server announced it.
  std::function<void(std::optional<std::uint64_t> length)> on_start = {};
  // Each part of the body in order; a failure ends the fetch with that failure.
  std::function<Status(std::span<const std::byte> bytes)> on_bytes = {};
};

// Streams the body of a GET of `url` to the handlers. Redirects are followed to https addresses
// only. Fails when the address is not taken, when no reply or only part of the body arrives, and
// when the reply's status is not from 200 to 299.
Status fetch(const std::string& url, const FetchHandlers& handlers, const FetchLimits& limits = {});

// The whole body of a GET of `url`, at most `max_bytes` long.
Result<std::string> fetch_text(const std::string& url, std::size_t max_bytes,
                               const FetchLimits& limits = {});

}  // namespace tovalin::updater
