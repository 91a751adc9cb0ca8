#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/page_store.h"

namespace tovalin::shell {

struct ServedPage {
  std::string path;  // the store path that answered
  Bytes bytes;
  std::string content_type;
};

// Answers a page-scheme request for `uri_path` (the address's path, still percent-encoded), decoded
// and compared exactly, with one "/" in front: the path itself, then with ".html", then with
// "/index.html", then the main page "/index.html". Fails only when even the main page is missing.
Result<ServedPage> serve_page(const PageStore& store, std::string_view uri_path);

// Percent-decodes an address path; malformed escapes stay as they are.
std::string percent_decode(std::string_view text);

// The content type of a served file, from its name and, failing that, its first bytes.
std::string content_type_for(std::string_view path, const Bytes& bytes);

}  // namespace tovalin::shell
