#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tovalin::shell {

// One file compiled into the program, as the build's embed_files tool writes it.
struct EmbeddedFile {
  std::string_view path;
  std::span<const std::uint8_t> bytes;
};

// The tables that the build generates, each sorted by path.
std::span<const EmbeddedFile> embedded_assets_table();     // web pages, Brotli-compressed
std::span<const EmbeddedFile> embedded_resources_table();  // configuration, permission sets, icons

// The entry with exactly this path, or null.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view path);

}  // namespace tovalin::shell
