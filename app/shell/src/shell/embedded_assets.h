#pragma once

#include <span>

#include "shell/embedded_file.h"
#include "shell/page_store.h"

namespace tovalin::shell {

// A page store over a table of Brotli streams: every fetch decompresses anew; a stream that does
// not decompress counts as absent.
class EmbeddedAssets final : public PageStore {
 public:
  explicit EmbeddedAssets(std::span<const EmbeddedFile> table) : table_(table) {}
  std::optional<Bytes> fetch(std::string_view path) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override;

 private:
  std::span<const EmbeddedFile> table_;
};

// Decompresses one complete Brotli stream; nothing when it is damaged or truncated.
std::optional<Bytes> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace tovalin::shell
