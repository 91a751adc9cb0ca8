/*
 * Builds service URLs by plain string joining, and escapes a single path segment byte by byte.
 */
#include "upload/service_address.h"

namespace tovalin::upload {

std::string endpoint_url(std::string_view address, std::string_view path) {
  while (address.ends_with('/')) address.remove_suffix(1);
  std::string url(address);
  url += path;
  return url;
}

std::string percent_encode_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      // High nibble first, then low: a space (0x20) becomes "%20", and a UTF-8 byte 0xC3 becomes
      // "%C3".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace tovalin::upload
