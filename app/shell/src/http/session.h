#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "http/address.h"

namespace tovalin::http {

// How long a transfer waits before it fails: the connection (name look-up included) must be made
// within `connect`, and a transfer that moves less than one byte a second for `stall` ends.
struct Limits {
  std::chrono::milliseconds connect{15'000};
  std::chrono::seconds stall{30};
};

struct Header {
  std::string name;
  std::string value;  // sent exactly as given, empty included
};

// A part's bytes read on demand, so that a large file is never held in memory.
struct StreamedContent {
  std::uint64_t size = 0;
  // Up to `out.size()` bytes from `offset` (always below `size`): the count read, or 0 or less
  // when the source cannot give them.
  std::function<std::ptrdiff_t(std::uint64_t offset, std::span<char> out)> read;
};

// One part of a multipart form.
struct FormPart {
  std::string name;
  std::string file_name;
  std::string content_type;
  std::variant<std::string, StreamedContent> content;
};

// The schemes a redirect may lead to.
enum class Redirects { http_or_https, https_only };

struct Request {
  std::string method = "GET";  // GET, POST, or any other method name sent as it is (DELETE)
  std::string url = {};
  std::vector<Header> headers = {};
  std::optional<std::string> body = {};  // sent as it is; its Content-Type goes in `headers`
  std::vector<FormPart> form = {};       // sent as multipart/form-data when not empty
  std::optional<std::string> user_agent = {};
  PathDots dots = PathDots::resolved;
  Redirects redirects = Redirects::http_or_https;
  // For a request that carries a credential in its headers: a redirect to another origin ends the
  // transfer before anything is sent there.
  bool same_origin_redirects = false;
  Limits limits = {};
};

// The head of the final reply, the one after every followed redirect.
struct Head {
  long status = 0;
  std::optional<std::uint64_t> length;  // the body's length when the server announced it
};

// What a caller does with the reply as it arrives. A failure from either ends the transfer.
struct Receiver {
  // Once the final reply's head has arrived, before any of its body.
  std::function<Status(const Head& head)> on_head = {};
  // Each part of the final reply's body, in order.
  std::function<Status(std::span<const std::byte> bytes)> on_body = {};
};

enum class FailureKind {
  unusable_request,  // the address or a header cannot form a request, or libcurl has no handle
  refused,           // the receiver ended the transfer
  redirect,          // a redirect could not be followed: too many, a scheme or origin not allowed
  transport,         // no reply, or only part of one
};

struct Failure {
  FailureKind kind = FailureKind::transport;
  // The receiver's failure when refused; otherwise libcurl's description of the fault.
  std::string text;
  // For a redirect, the address that redirected last; otherwise the request's, as it was sent.
  std::string url;
  long status = 0;             // the last status answered, a redirect's included; 0 when none
  bool reply_started = false;  // the final reply's head had arrived
};

using Outcome = std::expected<Head, Failure>;

// True for a status from 200 to 299.
bool is_success(long status);

// One connection to the servers it talks to, kept between the requests sent through it. Peers are
// verified by libcurl's defaults (the system's certificate store, host names checked). Not
// shared between threads; sessions on different threads are independent.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends the request (http and https only), hands the final reply to `receiver` as it arrives,
  // and answers that reply's head once its whole body has come.
  Outcome perform(const Request& request, const Receiver& receiver = {});

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace tovalin::http
