#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/page_store.h"

namespace tovalin::shell::gtk {

// The scheme of the program's own pages: tovalin://localhost/<path>, answered from the page store.
inline constexpr const char* page_scheme = "tovalin";
inline constexpr const char* page_origin = "tovalin://localhost";

void register_page_scheme(WebKitWebContext* context, std::shared_ptr<const PageStore> store);

// Answers a request of the scheme with `bytes` (a reference is taken) of the given content type.
void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* bytes, const char* content_type);
// Fails a request of the scheme with `why` as its I/O error `code`.
void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* why);

// Whether an address is one of the page store's (tovalin://localhost/...).
bool is_store_address(const char* address);

// Lets a view go only to the page store's addresses. Web addresses that a page opens (a link, a
// new window) go to the desktop's browser instead.
void keep_to_store_pages(WebKitWebView* view);

}  // namespace tovalin::shell::gtk
