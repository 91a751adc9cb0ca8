/*
 * Checks the HTTP layer's address helpers. request_address turns a configured URL into the text
 * sent to libcurl, or refuses it. origin_of reduces an address to a comparable scheme-host-port
 * value, optionally after resolving a redirect location against it. address_parts splits out the
 * scheme and host for any scheme. Each test compares whole results, so a change in normalisation
 * shows up as a string mismatch.
 */
#include "http/address.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tovalin::http {
namespace {

// The addresses that form no request are the upload client's builder errors (tests/upload).
TEST(RequestAddress, IsSentInTheFormLibcurlWritesIt) {
  EXPECT_EQ(request_address("http://127.0.0.1:8080/api/quota", PathDots::resolved),
            "http://127.0.0.1:8080/api/quota");
  // A bare host gains the root path `/`.
  EXPECT_EQ(request_address("https://example.test", PathDots::resolved), "https://example.test/");
  // The scheme is lowercased, while the path and query are kept as written.
  EXPECT_EQ(request_address("HTTPS://example.test/a?b=c", PathDots::resolved),
            "https://example.test/a?b=c");
  // Only http and https form a request; any other scheme gives nullopt.
  EXPECT_EQ(request_address("ws://example.test/a", PathDots::resolved), std::nullopt);
}

TEST(RequestAddress, DotSegmentsAreResolvedOrKeptAsAsked) {
  // With PathDots::as_is, a trailing `..` or `.` is sent untouched. With resolved, `/a/../b/./c`
  // drops `a` together with its `..`, and drops the `.`, leaving `/b/c`.
  EXPECT_EQ(request_address("http://h.test/api/upload/..", PathDots::as_is),
            "http://h.test/api/upload/..");
  EXPECT_EQ(request_address("http://h.test/api/upload/.", PathDots::as_is),
            "http://h.test/api/upload/.");
  EXPECT_EQ(request_address("http://h.test/a/../b/./c", PathDots::resolved), "http://h.test/b/c");
}

TEST(OriginOf, SchemeHostAndPortWithTheDefaultPortWritten) {
  // Leaving out the port equals writing the scheme's default (80 for http, 443 for https), and
  // path and query never change the origin.
  EXPECT_EQ(origin_of("http://h.test/a"), origin_of("http://h.test:80/b?c"));
  EXPECT_EQ(origin_of("https://h.test/a"), origin_of("https://h.test:443/"));
  EXPECT_NE(origin_of("http://h.test/a"), origin_of("https://h.test/a"));
  EXPECT_NE(origin_of("http://h.test/a"), origin_of("http://h.test:8080/a"));
  EXPECT_NE(origin_of("http://h.test/a"), origin_of("http://other.test/a"));
  EXPECT_EQ(origin_of("not an address"), std::nullopt);
}

TEST(OriginOf, ALocationIsResolvedAgainstTheAddress) {
  EXPECT_EQ(origin_of("http://h.test:81/a/b", "/c"), origin_of("http://h.test:81/"));
  EXPECT_EQ(origin_of("http://h.test:81/a/b", "c?d"), origin_of("http://h.test:81/"));
  // A scheme-relative location takes its host from the location but keeps the base's http scheme;
  // the full address at the next line replaces the scheme as well.
  EXPECT_EQ(origin_of("http://h.test:81/a", "//other.test/c"), origin_of("http://other.test/"));
  EXPECT_EQ(origin_of("http://h.test/a", "https://h.test/a"), origin_of("https://h.test/"));
}

TEST(AddressParts, SchemeAndHostOfAnyScheme) {
  auto https = address_parts("https://updates.example.test/latest.json");
  ASSERT_TRUE(https);
  EXPECT_EQ(https->scheme, "https");
  EXPECT_EQ(https->host, "updates.example.test");
  auto file = address_parts("file:///usr/bin/tovalin");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->scheme, "file");
  EXPECT_EQ(file->host, std::nullopt);
  auto loopback = address_parts("http://[::1]:8080/x");
  ASSERT_TRUE(loopback);
  // IPv6 hosts keep their brackets.
  EXPECT_EQ(loopback->host, "[::1]");
  for (const char* not_one : {"", "::", "/relative", "no-scheme.test/x"}) {
    EXPECT_EQ(address_parts(not_one), std::nullopt) << not_one;
  }
  // The explicit length 17 keeps a NUL byte and the `x` after it inside the string; an address
  // with an embedded NUL is refused.
  EXPECT_EQ(address_parts(std::string("https://a.test/\0x", 17)), std::nullopt);
}

}  // namespace
}  // namespace tovalin::http
