#include "shell/gtk/bridge.h"

#include <mutex>
#include <string>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/page_scheme.h"

namespace tovalin::shell::gtk {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* bridge_data_key = "tovalin-bridge";

struct BridgeData {
  ViewId id;
  std::function<std::shared_ptr<Window>()> window;
  std::function<bool()> from_store;
  std::function<void(PageCall&&)> route;
};

// Owns a page's pending call. It is answered once, on the main thread; a call that nobody
// answered (a lost responder) is answered with an error rather than left hanging.
class PendingReply {
 public:
  explicit PendingReply(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  // Only an allocation can throw here, and that ends the program wherever it happens.
  // NOLINTNEXTLINE(bugprone-exception-escape)
  ~PendingReply() { answer(fail("the command ended without an answer")); }

  void answer(Reply result) {
    std::call_once(answered_, [&] {
      json message = result ? json{{"ok", std::move(*result)}} : json{{"err", result.error()}};
      auto* request = request_;
      post_to_main([request, text = message.dump(-1, ' ', false, json::error_handler_t::replace)] {
        // The answer goes as its JSON text, which keeps the order of the members of objects.
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        finish_with_bytes(request, bytes, "application/json");
        g_bytes_unref(bytes);
        g_object_unref(request);
      });
    });
  }

 private:
  WebKitURISchemeRequest* request_;
  std::once_flag answered_;
};

std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buffer[16384];
  gssize read = 0;
  while ((read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0) {
    body.append(buffer, static_cast<std::size_t>(read));
  }
  g_object_unref(stream);
  return body;
}

}  // namespace

void answer_bridge_request(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* bridge =
      view ? static_cast<BridgeData*>(g_object_get_data(G_OBJECT(view), bridge_data_key)) : nullptr;
  // Commands are called by a view's own page (views show only the page store's pages), by POST.
  if (!bridge || g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) {
    finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED,
                      "not a command call of the program's own pages");
    return;
  }
  auto pending = std::make_shared<PendingReply>(request);
  Responder respond = [pending](Reply result) { pending->answer(std::move(result)); };
  auto call = decode_page_message(read_body(request));
  if (!call) {
    respond(fail(call.error()));
    return;
  }
  call->window = bridge->window();
  call->respond = std::move(respond);
  bridge->route(PageCall{std::move(*call), bridge->id, bridge->from_store()});
}

void connect_bridge(WebKitWebView* view, ViewId id, std::function<std::shared_ptr<Window>()> window,
                    std::function<bool()> from_store, std::function<void(PageCall&&)> route) {
  auto* data = new BridgeData{id, std::move(window), std::move(from_store), std::move(route)};
  g_object_set_data_full(G_OBJECT(view), bridge_data_key, data,
                         [](gpointer pointer) { delete static_cast<BridgeData*>(pointer); });
}

}  // namespace tovalin::shell::gtk
