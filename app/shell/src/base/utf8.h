#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovalin {

// The bytes as UTF-8 text, each invalid sequence (its maximal valid prefix) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path as text for a command line, invalid UTF-8 replaced by U+FFFD.
inline std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

// Length of the well-formed UTF-8 sequence at the start of `bytes` (not empty), or 0 when it is
// not one (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t utf8_sequence_length(std::string_view bytes);

bool is_utf8(std::string_view bytes);

// Splits text into lines at each line feed, dropping a carriage return just before it. A last line
// without a line feed counts; a final line feed yields no empty line after it.
std::vector<std::string> split_lines(std::string_view text);

}  // namespace tovalin
