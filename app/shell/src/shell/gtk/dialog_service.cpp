/*
 * Offers pages a modal message dialog and refuses file dialogs. handle reads the arguments on the
 * calling thread, then posts the dialog's creation to the main thread. The page's responder is
 * moved into that task and is answered later from the dialog's response signal, so handle returns
 * true before the user has chosen.
 */
#include <gtk/gtk.h>

#include "shell/app.h"
#include "shell/gtk/main_thread.h"
#include "shell/services.h"

namespace tovalin::shell {
namespace {

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  // Any other kind, including a missing or unknown one, shows as information.
  return GTK_MESSAGE_INFO;
}

// Message dialogs: "message" with {message, title?, kind?, buttons?: "Ok" | "OkCancel"} answers
// "Ok" or "Cancel" once the user has chosen. Opening and saving files is refused: pages read and
// write no files.
class DialogService final : public PlatformService {
 public:
  std::string_view name() const override { return "dialog"; }
  Status init(App&, const nlohmann::json&) override { return {}; }

  bool handle(std::string_view command, Invoke& call) override {
    if (command == "open" || command == "save") {
      call.respond(fail("file dialogs are not available to pages"));
      return true;
    }
    if (command != "message") return false;
    auto text = call.args.value("message", std::string());
    auto title = call.args.value("title", std::string());
    auto kind = call.args.value("kind", std::string("info"));
    // Any buttons value other than "OkCancel" gives a single Ok button.
    bool ask = call.args.value("buttons", std::string("Ok")) == "OkCancel";
    gtk::post_to_main([text, title, kind, ask, respond = std::move(call.respond),
                       parent = call.window] {
      GtkWidget* dialog =
          gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(kind),
                                 ask ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
      if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
      gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
      // The responder is copied to the heap because the signal handler receives only a raw
      // pointer; the handler deletes it after answering.
      auto* answer = new Responder(respond);
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, int id, gpointer data) {
                         auto* reply = static_cast<Responder*>(data);
                         (*reply)(nlohmann::json(id == GTK_RESPONSE_OK ? "Ok" : "Cancel"));
                         delete reply;
                         gtk_widget_destroy(GTK_WIDGET(self));
                       }),
                       answer);
      gtk_widget_show_all(dialog);
    });
    return true;
  }
};

}  // namespace

std::unique_ptr<PlatformService> make_dialog_service() { return std::make_unique<DialogService>(); }

}  // namespace tovalin::shell
