#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovalin {

// The whole content of a regular file of at most `max_bytes` bytes; none for anything else (no
// such file, no access, a directory, a pipe or device, a larger file). Never blocks on a pipe.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes);

// Replaces the file at `path` (through symbolic links, the file they name) with `text`: the text
// goes to a new file in the same directory, which is then renamed over the old one, so a reader
// sees either the old file or the new one, whole. Only a regular file that its owner may read and
// write is ever replaced; a dangling link, a device, a FIFO, a socket, a directory or a read-only
// directory is refused with a text that says so, and nothing on disk changes. Fails with the
// operating system's text where it refuses, and leaves the old file as it was. A successful
// replacement also removes the temporary files that killed saves left beside the file.
Status replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace tovalin
