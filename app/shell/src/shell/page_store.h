#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tovalin::shell {

using Bytes = std::vector<std::uint8_t>;

// The pages and files that the windows load, held in memory by path ("/index.html").
class PageStore {
 public:
  virtual ~PageStore() = default;
  // Called once when the application starts.
  virtual void start() const {}
  // The file's bytes, or nothing when no file has this exact path.
  virtual std::optional<Bytes> fetch(std::string_view path) const = 0;
  // Every (path, stored bytes) pair.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const = 0;
};

}  // namespace tovalin::shell
