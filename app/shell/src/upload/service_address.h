#pragma once

#include <string>
#include <string_view>

namespace tovalin::upload {

// The service address with every trailing "/" removed, followed by `path`. Nothing else changes:
// an address of only "/" leaves just the path, which the client refuses as a relative address.
std::string endpoint_url(std::string_view address, std::string_view path);

// `text` as one path segment: every byte other than ASCII letters, digits and "-._~" becomes "%XX"
// with upper-case hexadecimal digits.
std::string percent_encode_segment(std::string_view text);

}  // namespace tovalin::upload
