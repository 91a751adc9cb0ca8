/*
 * Derives the name and stem of a path from its native text alone, without touching the filesystem.
 */
#include "upload/path_names.h"

#include <string_view>

namespace tovalin::upload {

std::optional<std::string> file_name(const std::filesystem::path& path) {
  std::string_view text = path.native();
  for (;;) {
    while (text.ends_with('/')) text.remove_suffix(1);
    // For example "a/b/./" sheds its "/", then its "/.", which leaves "a/b" and the name "b".
    if (text.ends_with("/.")) {
      text.remove_suffix(2);
    } else {
      break;
    }
  }
  auto slash = text.rfind('/');
  std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

std::optional<std::string> file_stem(const std::filesystem::path& path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  auto dot = name->rfind('.');
  // A name whose only dot comes first, as in ".profile", is kept whole.
  if (dot == std::string::npos || dot == 0) return name;
  return name->substr(0, dot);
}

}  // namespace tovalin::upload
