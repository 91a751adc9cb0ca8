/*
 * Wraps libcurl's URL parser. parse refuses NUL bytes and text libcurl cannot read, and part
 * copies one component into a std::string while freeing libcurl's own copy. The public functions
 * build on these two to vet a request address, compare origins and split out scheme and host.
 */
#include "http/address.h"

#include "http/curl_owners.h"

namespace tovalin::http {
namespace {

// `url` parsed, or none when it holds a NUL byte or libcurl cannot read it.
CurlUrl parse(std::string_view url, unsigned int flags = 0) {
  // A NUL would end the C string handed to libcurl early, so such text is refused before parsing.
  if (url.find('\0') != std::string_view::npos) return nullptr;
  CurlUrl parsed(curl_url());
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), flags) != CURLUE_OK) {
    return nullptr;
  }
  return parsed;
}

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return std::nullopt;
  CurlText owned(text);
  return std::string(text);
}

}  // namespace

std::optional<std::string> request_address(std::string_view url, PathDots dots) {
  auto parsed = parse(url, dots == PathDots::as_is ? CURLU_PATH_AS_IS : 0);
  if (!parsed) return std::nullopt;
  auto scheme = part(parsed.get(), CURLUPART_SCHEME);
  // A missing scheme compares unequal to both, so it is refused too.
  if (scheme != "http" && scheme != "https") return std::nullopt;
  // The address comes back as libcurl rebuilds it from its parts, not as the caller wrote it.
  return part(parsed.get(), CURLUPART_URL);
}

std::optional<std::string> origin_of(std::string_view address, std::string_view location) {
  auto parsed = parse(address);
  if (!parsed) return std::nullopt;
  if (!location.empty() &&
      curl_url_set(parsed.get(), CURLUPART_URL, std::string(location).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string origin;
  for (auto which : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    auto text = part(parsed.get(), which, CURLU_DEFAULT_PORT);
    if (!text) return std::nullopt;
    origin.append(*text).push_back('|');
  }
  return origin;
}

std::optional<AddressParts> address_parts(std::string_view url) {
  auto parsed = parse(url);
  if (!parsed) return std::nullopt;
  auto scheme = part(parsed.get(), CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  // A missing host is kept as none rather than failing the whole read.
  return AddressParts{std::move(*scheme), part(parsed.get(), CURLUPART_HOST)};
}

}  // namespace tovalin::http
