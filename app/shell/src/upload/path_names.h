#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovalin::upload {

// The last component of a path as it names a file: trailing "/" and "." components are passed
// over; none for a path that ends in ".." or has no name at all ("/", "").
std::optional<std::string> file_name(const std::filesystem::path& path);

// The file name without its extension (the text after the last "."; a name that starts with its
// only "." keeps it).
std::optional<std::string> file_stem(const std::filesystem::path& path);

}  // namespace tovalin::upload
