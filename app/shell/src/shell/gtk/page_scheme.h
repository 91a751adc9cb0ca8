#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/page_store.h"

namespace tovalin::shell::gtk {

// The scheme of the program's own pages: tovalin://localhost/<path>, answered from the page store.
inline constexpr const char* page_scheme = "tovalin";
inline constexpr const char* page_origin = "tovalin://localhost";

void register_page_scheme(WebKitWebContext* context, std::shared_ptr<const PageStore> store);

// Whether the view currently shows a page served by the page store.
bool shows_store_page(WebKitWebView* view);

}  // namespace tovalin::shell::gtk
