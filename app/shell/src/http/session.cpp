#include "http/session.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <string_view>

#include "http/curl_owners.h"
#include "http/form.h"

namespace tovalin::http {
namespace {

// libcurl's global state is set up once for the whole process, before the first handle, by
// whichever thread gets there first.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A header value may hold any byte but the control characters other than tab.
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

// A header name is a token: visible characters but the separators.
bool valid_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f &&
           std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
  });
}

bool valid_headers(const Request& request) {
  if (request.user_agent && !valid_header_value(*request.user_agent)) return false;
  return std::all_of(request.headers.begin(), request.headers.end(), [](const Header& header) {
    return valid_header_name(header.name) && valid_header_value(header.value);
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// `prefix` is in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
           return std::tolower(static_cast<unsigned char>(c)) == lower;
         });
}

std::string effective_url(CURL* curl, const std::string& fallback) {
  char* url = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) return url;
  return fallback;
}

// What one transfer has seen so far. libcurl reports the head of every reply it reads, the
// redirects it follows included; only the final reply reaches the receiver.
struct Transfer {
  CURL* curl = nullptr;
  const Receiver* receiver = nullptr;
  // Set when redirects may not leave the request's origin.
  std::optional<std::string> confined_origin = {};
  bool refused_redirect = false;
  std::optional<std::string> refusal = {};  // the receiver's failure
  long block_status = 0;                    // status line of the header block being read
  bool block_has_location = false;
  bool reply_started = false;     // the head of a reply that is not a followed redirect ended
  bool redirect_pending = false;  // the last header block was a redirect the client follows
  bool head_delivered = false;    // trailers end with a blank line too
};

// Ends the transfer with the receiver's failure, if any.
bool accepted(Transfer& transfer, Status handled) {
  if (handled) return true;
  transfer.refusal = std::move(handled.error());
  return false;
}

bool on_header_end(Transfer& transfer) {
  bool redirect =
      transfer.block_status >= 300 && transfer.block_status < 400 && transfer.block_has_location;
  transfer.redirect_pending = redirect;
  if (transfer.block_status < 200 || redirect) return true;
  transfer.reply_started = true;
  if (transfer.head_delivered || !transfer.receiver->on_head) return true;
  transfer.head_delivered = true;
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  Head head{
      .status = transfer.block_status,
      .length = length >= 0 ? std::optional(static_cast<std::uint64_t>(length)) : std::nullopt};
  return accepted(transfer, transfer.receiver->on_head(head));
}

// A redirect's target when the transfer may not leave its origin: true when it may go there.
bool allowed_location(Transfer& transfer, std::string_view location) {
  if (!transfer.confined_origin) return true;
  char* current = nullptr;
  curl_easy_getinfo(transfer.curl, CURLINFO_EFFECTIVE_URL, &current);
  return origin_of(current ? current : "", trim(location)) == transfer.confined_origin;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    auto space = line.find(' ');
    long status = 0;
    if (space != std::string_view::npos && line.size() >= space + 4) {
      std::from_chars(line.data() + space + 1, line.data() + space + 4, status);
    }
    transfer.block_status = status;
    transfer.block_has_location = false;
    transfer.reply_started = false;
  } else if (line == "\r\n" || line == "\n") {
    if (!on_header_end(transfer)) return 0;  // ends the transfer
  } else if (starts_with_nocase(line, "location:")) {
    transfer.block_has_location = true;
    bool redirect = transfer.block_status >= 300 && transfer.block_status < 400;
    if (redirect && !allowed_location(transfer, line.substr(9))) {
      transfer.refused_redirect = true;
      return 0;  // ends the transfer before the request goes anywhere else
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  // A body that is not the final reply's (a redirect that was not followed) is passed over.
  if (!transfer.reply_started || !transfer.receiver->on_body) return length;
  auto bytes = std::span(reinterpret_cast<const std::byte*>(data), length);
  return accepted(transfer, transfer.receiver->on_body(bytes)) ? length : 0;
}

// What every request shares: the address, http(s) only, at most ten redirects to the schemes
// the request allows, the time limits, and where the reply goes.
void set_transfer_options(CURL* curl, const std::string& address, const Request& request,
                          Transfer& transfer, char* error_text) {
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                   request.redirects == Redirects::https_only ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  if (request.dots == PathDots::as_is) curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // A proxy's answer to CONNECT is not the server's reply.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads; the resolver is threaded
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(request.limits.connect.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.limits.stall.count()));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  if (request.user_agent) curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent->c_str());
}

// What the reply's end says about a transfer that failed.
Failure failure_of(CURLcode code, const Transfer& transfer, const std::string& address,
                   const char* error_text, long status) {
  Failure failure{.text = error_text[0] ? error_text : curl_easy_strerror(code),
                  .url = address,
                  .status = status,
                  .reply_started = transfer.reply_started};
  bool bad_redirect = transfer.redirect_pending &&
                      (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL);
  if (transfer.refusal) {
    failure.kind = FailureKind::refused;
    failure.text = *transfer.refusal;
  } else if (code == CURLE_TOO_MANY_REDIRECTS || bad_redirect || transfer.refused_redirect) {
    failure.kind = FailureKind::redirect;
    failure.url = effective_url(transfer.curl, address);
  }
  return failure;
}

}  // namespace

bool is_success(long status) { return status >= 200 && status <= 299; }

struct Session::Handle {
  CurlEasy curl;
  char error_text[CURL_ERROR_SIZE] = {};  // libcurl may write it as long as the handle lives
};

Session::Session() : handle_(std::make_unique<Handle>()) {
  init_curl_once();
  handle_->curl.reset(curl_easy_init());
}

Session::~Session() = default;

Outcome Session::perform(const Request& request, const Receiver& receiver) {
  auto address = request_address(request.url, request.dots);
  if (!address || !handle_->curl || !valid_headers(request)) {
    return std::unexpected(Failure{.kind = FailureKind::unusable_request,
                                   .text = "the request cannot be formed",
                                   .url = address.value_or(request.url)});
  }

  CURL* curl = handle_->curl.get();
  curl_easy_reset(curl);  // keeps the connection, drops the last request's options
  Transfer transfer{.curl = curl, .receiver = &receiver};
  if (request.same_origin_redirects) {
    transfer.confined_origin = origin_of(*address);
    if (!transfer.confined_origin) {
      return std::unexpected(Failure{.kind = FailureKind::unusable_request,
                                     .text = "the request's origin cannot be read",
                                     .url = *address});
    }
  }
  handle_->error_text[0] = '\0';
  set_transfer_options(curl, *address, request, transfer, handle_->error_text);

  CurlHeaders headers;
  for (const auto& header : request.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  if (request.body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
  }
  CurlMime form;
  if (!request.form.empty()) {
    form = build_form(curl, request.form);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get());
  }
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method != "POST") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    return std::unexpected(failure_of(code, transfer, *address, handle_->error_text, status));
  }
  curl_off_t length = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return Head{
      .status = status,
      .length = length >= 0 ? std::optional(static_cast<std::uint64_t>(length)) : std::nullopt};
}

}  // namespace tovalin::http
