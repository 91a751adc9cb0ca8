#include "shell/gtk/bridge.h"

#include <mutex>

#include "shell/gtk/main_thread.h"

namespace tovalin::shell::gtk {
namespace {

using json = nlohmann::ordered_json;

// The context the answers' values are made in, on the main thread, for the whole run. The
// context a message arrives in is WebKit's own: it may be torn down while a command still runs,
// and a value made in it afterwards, or the last reference let go then, breaks its JavaScript VM.
JSCContext* answer_context() {
  static JSCContext* context = jsc_context_new();
  return context;
}

// Owns a page's pending reply. It is answered once, on the main thread; a reply that nobody
// answered (a lost responder) is answered with an error rather than left hanging.
class PendingReply {
 public:
  explicit PendingReply(WebKitScriptMessageReply* reply)
      : reply_(webkit_script_message_reply_ref(reply)) {}
  ~PendingReply() { answer(fail("the command ended without an answer")); }

  void answer(Reply result) {
    std::call_once(answered_, [&] {
      json message = result ? json{{"ok", std::move(*result)}} : json{{"err", result.error()}};
      auto* reply = reply_;
      post_to_main([reply, text = message.dump(-1, ' ', false, json::error_handler_t::replace)] {
        // The answer goes as its JSON text: a structured value would lose the order of its
        // members on the way to the page.
        JSCValue* value = jsc_value_new_string(answer_context(), text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
      });
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  std::once_flag answered_;
};

struct BridgeData {
  ViewId id;
  std::function<std::shared_ptr<Window>()> window;
  std::function<bool()> from_store;
  std::function<void(PageCall&&)> route;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* bridge = static_cast<BridgeData*>(data);
  auto pending = std::make_shared<PendingReply>(reply);
  Responder respond = [pending](Reply result) { pending->answer(std::move(result)); };

  gchar* text = jsc_value_to_json(value, 0);
  auto call = decode_page_message(text ? text : "");
  g_free(text);
  if (!call) {
    respond(fail(call.error()));
    return TRUE;
  }
  call->window = bridge->window();
  call->respond = std::move(respond);
  bridge->route(PageCall{std::move(*call), bridge->id, bridge->from_store()});
  return TRUE;
}

}  // namespace

void connect_bridge(WebKitUserContentManager* manager, ViewId id,
                    std::function<std::shared_ptr<Window>()> window,
                    std::function<bool()> from_store, std::function<void(PageCall&&)> route) {
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, bridge_handler_name, nullptr);
  auto* data = new BridgeData{id, std::move(window), std::move(from_store), std::move(route)};
  g_signal_connect_data(
      manager, "script-message-with-reply-received::tovalin", G_CALLBACK(on_message), data,
      [](gpointer pointer, GClosure*) { delete static_cast<BridgeData*>(pointer); },
      GConnectFlags(0));
}

}  // namespace tovalin::shell::gtk
