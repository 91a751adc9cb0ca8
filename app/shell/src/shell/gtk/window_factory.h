#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <span>

#include "base/result.h"
#include "shell/app_config.h"
#include "shell/page_store.h"

namespace tovalin::shell::gtk {

struct WindowParts {
  GtkWindow* window;
  WebKitWebView* view;
};

// Creates a configured window with its web view (not yet loaded, not shown). Views after the
// first are related to it and so share its web process.
WindowParts build_window(const WindowConfig& config, WebKitWebContext* context,
                         WebKitWebView* related, bool automation);

// A decoded PNG (the caller owns a reference), or the decoder's cause.
Result<GdkPixbuf*> decode_png(std::span<const std::uint8_t> png);

}  // namespace tovalin::shell::gtk
