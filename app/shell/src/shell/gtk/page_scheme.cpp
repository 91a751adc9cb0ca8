/*
 * Serves the program's own pages to WebKit under a custom scheme and keeps views on those pages.
 * Each request of the scheme reaches answer_request. The bridge path goes to the bridge, and every
 * other path goes to the page store; the answer is sent through finish_with_bytes or
 * finish_with_error. The store is reached through a heap-allocated shared_ptr, which the context
 * deletes when it drops the scheme. A view hooked by keep_to_store_pages may navigate only to
 * store addresses; a link the user clicks that the open rule allows goes to the desktop's default
 * handler instead.
 */
#include "shell/gtk/page_scheme.h"

#include <string>

#include "shell/gtk/bridge.h"
#include "shell/open_rule.h"
#include "shell/page_request.h"

namespace tovalin::shell::gtk {
namespace {

void answer_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& store = *static_cast<std::shared_ptr<const PageStore>*>(data);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  // An address that cannot be parsed yields an empty path, which the store then serves or refuses
  // like any other path.
  std::string path = uri ? g_uri_get_path(uri) : "";
  if (uri) g_uri_unref(uri);
  if (path == bridge_path) {
    answer_bridge_request(request);
    return;
  }

  auto page = serve_page(*store, path);
  if (!page) {
    finish_with_error(request, G_IO_ERROR_NOT_FOUND, page.error().c_str());
    return;
  }
  GBytes* bytes = nullptr;
  if (page->path.ends_with(".html")) {
    // Pages are read as text, with any invalid UTF-8 replaced.
    gchar* text = g_utf8_make_valid(reinterpret_cast<const char*>(page->bytes.data()),
                                    static_cast<gssize>(page->bytes.size()));
    // g_bytes_new_take owns the newly allocated valid text and frees it, so it is not freed here;
    // binary files are copied as they are.
    bytes = g_bytes_new_take(text, strlen(text));
  } else {
    bytes = g_bytes_new(page->bytes.data(), page->bytes.size());
  }
  finish_with_bytes(request, bytes, page->content_type.c_str());
  // finish_with_bytes keeps its own reference through the stream, so this function's reference is
  // dropped.
  g_bytes_unref(bytes);
}

}  // namespace

void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* bytes, const char* content_type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, content_type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void register_page_scheme(WebKitWebContext* context, std::shared_ptr<const PageStore> store) {
  webkit_web_context_register_uri_scheme(
      context, page_scheme, answer_request, new std::shared_ptr<const PageStore>(std::move(store)),
      [](gpointer data) { delete static_cast<std::shared_ptr<const PageStore>*>(data); });
  // The pages' origin is a secure one, like https.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), page_scheme);
}

bool is_store_address(const char* address) {
  if (!address) return false;
  std::string_view text(address);
  std::string_view origin(page_origin);
  return text.starts_with(origin) && (text.size() == origin.size() || text[origin.size()] == '/');
}

namespace {

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Other decisions, such as responses, keep WebKit's default handling.
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_store_address(address)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A web address the user chose (a link clicked) opens in the browser; nothing else loads.
  if (address && webkit_navigation_action_is_user_gesture(action) && may_open(address)) {
    g_app_info_launch_default_for_uri(address, nullptr, nullptr);  // a failure is ignored
  }
  // Anything that reaches this line is refused, including a store address asked for as a new
  // window.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void keep_to_store_pages(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
}

}  // namespace tovalin::shell::gtk
