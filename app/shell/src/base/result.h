#pragma once

#include <expected>
#include <string>

namespace tovalin {

// Operations fail with a plain text that can reach a page or a log line unchanged.
template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected(std::move(message));
}

}  // namespace tovalin
