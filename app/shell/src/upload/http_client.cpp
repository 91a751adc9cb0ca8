#include "upload/http_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>

namespace tovalin::upload {
namespace {

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* value) const {
    Free(value);
  }
};
using Url = std::unique_ptr<CURLU, Deleter<curl_url_cleanup>>;
using Mime = std::unique_ptr<curl_mime, Deleter<curl_mime_free>>;
using Headers = std::unique_ptr<curl_slist, Deleter<curl_slist_free_all>>;
using CurlText = std::unique_ptr<char, Deleter<curl_free>>;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The address in the form the client sends it, or none when it cannot form an http(s) request.
std::optional<std::string> request_address(const std::string& url) {
  if (url.find('\0') != std::string::npos) return std::nullopt;
  Url parsed(curl_url());
  // As is: a file id of "." or ".." stays the one path segment it was sent as.
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    return std::nullopt;
  }
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  CurlText scheme_text(scheme);
  if (std::string_view(scheme) != "http" && std::string_view(scheme) != "https") {
    return std::nullopt;
  }
  char* full = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) return std::nullopt;
  CurlText full_text(full);
  return std::string(full);
}

// A header value may hold any byte but the control characters other than tab.
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

// Scheme, host and port of an address, with `location` resolved against it when given.
std::optional<std::string> origin_of(const std::string& address, std::string_view location = {}) {
  Url parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  if (!location.empty() &&
      curl_url_set(parsed.get(), CURLUPART_URL, std::string(location).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string origin;
  for (auto part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK) {
      return std::nullopt;
    }
    CurlText owned(text);
    origin.append(text).push_back('|');
  }
  return origin;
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

// What arrives from the service during one transfer.
struct Received {
  CURL* curl = nullptr;
  // Set when the request carries the API key: redirects may not take it to another origin.
  std::optional<std::string> keyed_origin;
  bool refused_redirect = false;
  std::string body;
  long block_status = 0;  // status line of the header block being read
  bool block_has_location = false;
  bool reply_started = false;     // the headers of a reply that is not a followed redirect ended
  bool redirect_pending = false;  // the last header block was a redirect the client follows
};

// `prefix` is in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
           return std::tolower(static_cast<unsigned char>(c)) == lower;
         });
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& received = *static_cast<Received*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    auto space = line.find(' ');
    long status = 0;
    if (space != std::string_view::npos && line.size() >= space + 4) {
      std::from_chars(line.data() + space + 1, line.data() + space + 4, status);
    }
    received.block_status = status;
    received.block_has_location = false;
    received.reply_started = false;
    received.body.clear();
  } else if (line == "\r\n" || line == "\n") {
    bool redirect =
        received.block_status >= 300 && received.block_status < 400 && received.block_has_location;
    received.redirect_pending = redirect;
    if (received.block_status >= 200 && !redirect) received.reply_started = true;
  } else if (starts_with_nocase(line, "location:")) {
    received.block_has_location = true;
    bool redirect = received.block_status >= 300 && received.block_status < 400;
    if (redirect && received.keyed_origin) {
      char* current = nullptr;
      curl_easy_getinfo(received.curl, CURLINFO_EFFECTIVE_URL, &current);
      auto target = origin_of(current ? current : "", trim(line.substr(9)));
      if (target != received.keyed_origin) {
        received.refused_redirect = true;
        return 0;  // ends the transfer before the key goes anywhere else
      }
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& received = *static_cast<Received*>(user);
  std::size_t length = size * count;
  if (received.body.size() + length > kMaxReplyBytes) return 0;  // ends the transfer
  received.body.append(data, length);
  return length;
}

// Streams a file part from disk; each form part has its own cursor.
struct FileCursor {
  std::shared_ptr<const FileSource> file;
  std::uint64_t offset = 0;
};

std::size_t read_file_part(char* out, std::size_t size, std::size_t count, void* arg) {
  auto& cursor = *static_cast<FileCursor*>(arg);
  std::uint64_t left = cursor.file->size() - cursor.offset;
  std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, left));
  if (wanted == 0) return 0;
  auto got = cursor.file->read_at(cursor.offset, out, wanted);
  // A file that shrinks or fails while it is sent cannot give the size announced for it.
  if (got <= 0) return CURL_READFUNC_ABORT;
  cursor.offset += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

int seek_file_part(void* arg, curl_off_t offset, int origin) {
  auto& cursor = *static_cast<FileCursor*>(arg);
  if (origin != SEEK_SET || offset < 0 ||
      static_cast<std::uint64_t>(offset) > cursor.file->size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  cursor.offset = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

void free_file_part(void* arg) { delete static_cast<FileCursor*>(arg); }

Mime build_form(CURL* curl, const std::vector<FormPart>& parts) {
  Mime mime(curl_mime_init(curl));
  for (const auto& part : parts) {
    curl_mimepart* added = curl_mime_addpart(mime.get());
    curl_mime_name(added, part.name.c_str());
    curl_mime_filename(added, part.file_name.c_str());
    curl_mime_type(added, part.content_type.c_str());
    if (const auto* bytes = std::get_if<std::string>(&part.content)) {
      curl_mime_data(added, bytes->data(), bytes->size());
    } else {
      const auto& file = std::get<std::shared_ptr<const FileSource>>(part.content);
      curl_mime_data_cb(added, static_cast<curl_off_t>(file->size()), read_file_part,
                        seek_file_part, free_file_part, new FileCursor{file});
    }
  }
  return mime;
}

std::string effective_url(CURL* curl, const std::string& fallback) {
  char* url = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) return url;
  return fallback;
}

// What every request shares: the address, http(s) only (redirects included), at most ten
// redirects, the time limits, and where the reply goes.
void set_transfer_options(CURL* curl, const std::string& address, const HttpLimits& limits,
                          Received& received) {
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // A proxy's answer to CONNECT is not the service's reply.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads; the resolver is threaded
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &received);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
}

}  // namespace

bool is_success(long status) { return status >= 200 && status <= 299; }

struct HttpClient::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

HttpClient::HttpClient(HttpLimits limits) : handle_(std::make_unique<Handle>()), limits_(limits) {
  init_curl_once();
  handle_->curl = curl_easy_init();
}

HttpClient::~HttpClient() = default;

Result<HttpReply> HttpClient::send(const HttpRequest& request) {
  auto address = request_address(request.url);
  if (!address || !handle_->curl) return fail(std::string(kBuilderError));
  if (request.api_key && !valid_header_value(*request.api_key)) {
    return fail(std::string(kBuilderError));
  }

  CURL* curl = handle_->curl;
  curl_easy_reset(curl);  // keeps the connection for the retry, drops the last request's options
  Received received;
  received.curl = curl;
  if (request.api_key) received.keyed_origin = origin_of(*address);
  set_transfer_options(curl, *address, limits_, received);

  Headers headers;
  auto add_header = [&](const std::string& line) {
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  };
  if (request.api_key) {
    // "Name;" is curl's way to send a header with an empty value.
    add_header(request.api_key->empty() ? "X-API-Key;" : "X-API-Key: " + *request.api_key);
  }
  if (request.json_body) {
    add_header("Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.json_body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.json_body->data());
  }
  Mime form;
  if (!request.form.empty()) {
    form = build_form(curl, request.form);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get());
  }
  if (request.method != "GET" && request.method != "POST") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK) return HttpReply{status, std::move(received.body)};
  // The reply's head arrived but its body did not come whole.
  if (received.reply_started && status != 0) return HttpReply{status, std::nullopt};
  bool bad_redirect = received.redirect_pending &&
                      (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL);
  if (code == CURLE_TOO_MANY_REDIRECTS || bad_redirect || received.refused_redirect) {
    return fail(
        fmt::format("error following redirect for url ({})", effective_url(curl, *address)));
  }
  return fail(fmt::format("error sending request for url ({})", *address));
}

}  // namespace tovalin::upload
