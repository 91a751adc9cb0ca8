#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovalin::http {

// How the "." and ".." segments of a path are sent.
enum class PathDots {
  resolved,  // as a browser would: "/a/../b" is sent as "/b"
  as_is,     // as written: an id of "." or ".." stays the one segment it was given as
};

// The address in the form a request sends it, or none when it cannot form an http(s) request (a
// relative or malformed address, another scheme, a NUL byte).
std::optional<std::string> request_address(std::string_view url, PathDots dots);

// Scheme, host and port (the scheme's default when none is written) of `address`, with
// `location` resolved against it when given; none when either cannot be read. Two addresses
// share an origin when these are equal.
std::optional<std::string> origin_of(std::string_view address, std::string_view location = {});

struct AddressParts {
  std::string scheme;
  std::optional<std::string> host;  // none for an address without one ("file:///x")
};

// The scheme and host of an absolute address of any scheme, or none when it is not one.
std::optional<AddressParts> address_parts(std::string_view url);

}  // namespace tovalin::http
