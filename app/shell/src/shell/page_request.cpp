/*
 * Serves stored files for the page scheme. The request path is percent-decoded, tried against the
 * store in a fixed fallback order, and the first hit is returned with a content type taken from
 * its suffix or its leading bytes. Each miss before the last is logged at debug level, and the
 * final miss is logged as an error.
 */
#include "shell/page_request.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "shell/log.h"

namespace tovalin::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The check i + 2 < size requires both hex digits to lie inside the text. A "%4" at the end
    // and "%zz" are copied unchanged, while "%41" becomes "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%2F" decodes to '/', so after decoding it counts as a path separator like any other
        // slash.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string content_type_for(std::string_view path, const Bytes& bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> by_suffix{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
  }};
  // The first matching suffix wins, and the comparison is case-sensitive, so "logo.PNG" falls
  // through to the signature check.
  for (auto [suffix, type] : by_suffix) {
    if (ends_with(path, suffix)) return std::string(type);
  }
  static constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G'};
  // Only the first four bytes of the PNG signature are compared.
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), png_signature, 4) == 0) return "image/png";
  return "application/octet-stream";
}

Result<ServedPage> serve_page(const PageStore& store, std::string_view uri_path) {
  std::string decoded = percent_decode(uri_path);
  // One leading "/" goes: "//src/overlay.html" names no stored file and gets the main page.
  std::string_view relative = decoded;
  if (relative.starts_with('/')) relative.remove_prefix(1);
  // An empty path, whether it came from "" or "/", asks for "/index.html" directly, so the first
  // and last candidates are the same.
  const std::string first =
      relative.empty() ? std::string("/index.html") : fmt::format("/{}", relative);
  const std::array<std::string, 4> candidates{first, first + ".html", first + "/index.html",
                                              "/index.html"};
  // For "/about" the tries are "/about", "/about.html", "/about/index.html" and then
  // "/index.html".
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (auto bytes = store.fetch(candidates[i])) {
      // The type comes from the candidate that answered, so "/about" served from "/about.html"
      // gets text/html.
      auto type = content_type_for(candidates[i], *bytes);
      return ServedPage{candidates[i], std::move(*bytes), std::move(type)};
    }
    if (i + 1 < candidates.size()) {
      log_debug(
          fmt::format("asset {} not found; fallback to {}", candidates[i], candidates[i + 1]));
    }
  }
  log_error(fmt::format("asset {} not found; fallback to index.html", first));
  return fail(fmt::format("no page for {}", first));
}

}  // namespace tovalin::shell
