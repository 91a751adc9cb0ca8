#include "shell/gtk/page_scheme.h"

#include <string>

#include "shell/page_request.h"

namespace tovalin::shell::gtk {
namespace {

void answer_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& store = *static_cast<std::shared_ptr<const PageStore>*>(data);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  std::string path = uri ? g_uri_get_path(uri) : "";
  if (uri) g_uri_unref(uri);

  auto page = serve_page(*store, path);
  if (!page) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, page.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = nullptr;
  if (page->path.ends_with(".html")) {
    // Pages are read as text, with any invalid UTF-8 replaced.
    gchar* text = g_utf8_make_valid(reinterpret_cast<const char*>(page->bytes.data()),
                                    static_cast<gssize>(page->bytes.size()));
    bytes = g_bytes_new_take(text, strlen(text));
  } else {
    bytes = g_bytes_new(page->bytes.data(), page->bytes.size());
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, page->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, std::shared_ptr<const PageStore> store) {
  webkit_web_context_register_uri_scheme(
      context, page_scheme, answer_request, new std::shared_ptr<const PageStore>(std::move(store)),
      [](gpointer data) { delete static_cast<std::shared_ptr<const PageStore>*>(data); });
  // The pages' origin is a secure one, like https.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), page_scheme);
}

bool shows_store_page(WebKitWebView* view) {
  const char* address = webkit_web_view_get_uri(view);
  if (!address) return false;
  std::string_view text(address);
  std::string_view origin(page_origin);
  return text.starts_with(origin) && (text.size() == origin.size() || text[origin.size()] == '/');
}

}  // namespace tovalin::shell::gtk
