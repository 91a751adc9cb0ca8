/*
 * Checks the embedded page store against the built web files, and how serve_page handles requests.
 * store() builds one EmbeddedAssets from the generated table on first use, and built_file reads
 * the same path under TOVALIN_WEB_DIST, so the stored bytes can be compared with what the build
 * produced. Other tests cover the fallback to the main page, damaged compressed streams through a
 * PageStore subclass, and percent_decode.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "shell/embedded_assets.h"
#include "shell/embedded_file.h"
#include "shell/page_request.h"

namespace tovalin::shell {
namespace {

// A function-local static: built on first call and shared by every test.
const EmbeddedAssets& store() {
  static const EmbeddedAssets assets(embedded_assets_table());
  return assets;
}

// A file that cannot be opened reads as empty bytes, so the comparison fails instead of throwing.
Bytes built_file(const std::string& served) {
  std::ifstream in(std::string(TOVALIN_WEB_DIST) + served, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PageStore, HoldsExactlyTheThirteenFilesWithTheirExactBytes) {
  const std::vector<std::string> expected{"/assets/event-D2S-B3JF.js",
                                          "/assets/main-BPSspbhb.css",
                                          "/assets/main-CfZ_tiUL.js",
                                          "/assets/overlay-DRmvQYAT.js",
                                          "/assets/progress-D2bISsmA.js",
                                          "/assets/recording-BdMhoIHa.js",
                                          "/assets/regionBorder-lDdQ030T.js",
                                          "/index.html",
                                          "/logo.png",
                                          "/src/overlay.html",
                                          "/src/progress.html",
                                          "/src/recording.html",
                                          "/src/region-border.html"};
  std::vector<std::string> held;
  // list() must yield the paths in this sorted order, since the whole vector is compared.
  for (const auto& [path, stored] : store().list()) held.emplace_back(path);
  EXPECT_EQ(held, expected);
  for (const auto& path : expected) {
    auto fetched = store().fetch(path);
    ASSERT_TRUE(fetched) << path;
    EXPECT_EQ(*fetched, built_file(path)) << path;
    // A repeated fetch must return the same bytes.
    EXPECT_EQ(store().fetch(path), fetched) << "a second fetch differs: " << path;
  }
}

TEST(PageStore, RequestsFallBackToTheMainPage) {
  const Bytes main_page = *store().fetch("/index.html");
  struct Case {
    const char* request;
    const char* served;
    const char* type;
  };
  // From these cases: "" and "/" serve the main page, a missing .html is added, escapes are
  // decoded before lookup, a missing leading slash is supplied, and unknown paths, case changes
  // and doubled slashes (literal or encoded) fall back to the main page. The type follows the
  // served file's extension.
  const Case cases[] = {
      {"/index.html", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/src/overlay", "/src/overlay.html", "text/html"},
      {"/src/overlay.html", "/src/overlay.html", "text/html"},
      {"/%73rc/progress.html", "/src/progress.html", "text/html"},
      {"/assets/missing-123.js", "/index.html", "text/html"},
      {"/Index.html", "/index.html", "text/html"},
      {"//src/overlay.html", "/index.html", "text/html"},
      {"/%2fsrc/overlay.html", "/index.html", "text/html"},
      {"/%2F%2Fsrc/overlay", "/index.html", "text/html"},
      {"src/overlay.html", "/src/overlay.html", "text/html"},
      {"/assets/main-BPSspbhb.css", "/assets/main-BPSspbhb.css", "text/css"},
      {"/assets/event-D2S-B3JF.js", "/assets/event-D2S-B3JF.js", "text/javascript"},
      {"/logo.png", "/logo.png", "image/png"},
  };
  for (const auto& c : cases) {
    auto page = serve_page(store(), c.request);
    ASSERT_TRUE(page) << c.request;
    EXPECT_EQ(page->path, c.served) << c.request;
    EXPECT_EQ(page->content_type, c.type) << c.request;
    if (std::string(c.served) == "/index.html") {
      EXPECT_EQ(page->bytes, main_page) << c.request;
    }
  }
}

// A store whose only entries are damaged streams.
class DamagedStore final : public PageStore {
 public:
  // Looks the path up among its own entries and decompresses it; a missing entry or a failed
  // decompression gives nullopt.
  std::optional<Bytes> fetch(std::string_view path) const override {
    const EmbeddedFile* file = find_embedded(files_, path);
    return file ? brotli_decompress(file->bytes) : std::nullopt;
  }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override {
    return {};
  }

 private:
  // These four bytes are not a stream that decompresses, which makes every fetch fail.
  static constexpr std::uint8_t garbage[] = {0xff, 0x00, 0x13, 0x37};
  const EmbeddedFile files_[1] = {{"/index.html", garbage}};
};

TEST(PageStore, DamagedStreamsCountAsAbsent) {
  auto truncated = embedded_assets_table()[0].bytes;
  // Half of a real stream is refused outright rather than returned as a partial result.
  EXPECT_FALSE(brotli_decompress(truncated.first(truncated.size() / 2)));
  EXPECT_FALSE(DamagedStore().fetch("/index.html"));
  // When the main page itself cannot be decompressed, serve_page has nothing to fall back on and
  // returns no page.
  EXPECT_FALSE(serve_page(DamagedStore(), "/index.html"));
}

TEST(PageStore, PercentDecoding) {
  EXPECT_EQ(percent_decode("/a%20b"), "/a b");
  // A lone % and escapes that are invalid or incomplete are left unchanged.
  EXPECT_EQ(percent_decode("/100%"), "/100%");
  EXPECT_EQ(percent_decode("/%zz%4"), "/%zz%4");
}

}  // namespace
}  // namespace tovalin::shell
