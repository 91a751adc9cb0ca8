/*
 * Finds a path by binary search, so the table must be sorted by path in byte order.
 */
#include "shell/embedded_file.h"

#include <algorithm>

namespace tovalin::shell {

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view path) {
  auto found = std::lower_bound(
      table.begin(), table.end(), path,
      [](const EmbeddedFile& file, std::string_view key) { return file.path < key; });
  return found != table.end() && found->path == path ? &*found : nullptr;
}

}  // namespace tovalin::shell
