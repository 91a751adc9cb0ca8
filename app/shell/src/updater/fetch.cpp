#include "updater/fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace tovalin::updater {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::unique_ptr<char, TextDeleter> owned(text);
  return std::string(text);
}

bool is_loopback_host(const std::string& host) {
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
    return (ntohl(address.s_addr) >> 24) == 127;
  }
  return host == "localhost" || host == "[::1]";
}

// What one transfer has seen so far.
struct Transfer {
  CURL* curl = nullptr;
  const FetchHandlers* handlers = nullptr;
  bool started = false;
  Status failure = {};  // set by a handler that refused the bytes
  long status = 0;
};

void start_once(Transfer& transfer) {
  if (transfer.started) return;
  transfer.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (transfer.handlers->on_start) {
    transfer.handlers->on_start(length >= 0 ? std::optional(static_cast<std::uint64_t>(length))
                                            : std::nullopt);
  }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &transfer.status);
  if (transfer.status < 200 || transfer.status > 299) return 0;  // only the status matters then
  start_once(transfer);
  std::size_t length = size * count;
  if (transfer.handlers->on_bytes) {
    transfer.failure =
        transfer.handlers->on_bytes(std::span(reinterpret_cast<const std::byte*>(data), length));
    if (!transfer.failure) return 0;  // ends the transfer
  }
  return length;
}

}  // namespace

Status check_update_address(std::string_view url) {
  auto refused = [&] { return fail(fmt::format("update addresses must use https: `{}`", url)); };
  if (url.find('\0') != std::string_view::npos) return refused();
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return fail(fmt::format("not an address: `{}`", url));
  }
  auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  auto host = url_part(parsed.get(), CURLUPART_HOST);
  if (scheme == "https") return {};
  if (scheme == "http" && host && is_loopback_host(*host)) return {};
  return refused();
}

Status fetch(const std::string& url, const FetchHandlers& handlers, const FetchLimits& limits) {
  if (auto allowed = check_update_address(url); !allowed) return allowed;
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return fail("cannot start a download");
  Transfer transfer{.curl = curl.get(), .handlers = &handlers};
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Tovalin-Updater");

  CURLcode code = curl_easy_perform(handle);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.status);
  if (!transfer.failure) return transfer.failure;
  if (transfer.status != 0 && (transfer.status < 200 || transfer.status > 299)) {
    return fail(fmt::format("the update server answered {} for {}", transfer.status, url));
  }
  if (code != CURLE_OK) {
    std::string cause = error_text[0] ? error_text : curl_easy_strerror(code);
    return fail(fmt::format("the request to {} failed: {}", url, cause));
  }
  start_once(transfer);  // an empty body
  return {};
}

Result<std::string> fetch_text(const std::string& url, std::size_t max_bytes,
                               const FetchLimits& limits) {
  std::string body;
  FetchHandlers handlers{.on_bytes = [&](std::span<const std::byte> bytes) -> Status {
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
