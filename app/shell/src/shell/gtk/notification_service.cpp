/*
 * Shows desktop notifications for pages. The service answers the commands that pages send. It
 * reads a title and a body from a notify call and passes them to a shared libnotify notifier,
 * which shows each notification on the GTK main thread. make_notification_service returns the
 * service together with that same notifier, so other code can notify without sending a command.
 * init must have started libnotify before a notification is shown.
 */
#include <libnotify/notify.h>

#include <fmt/format.h>

#include "shell/app.h"
#include "shell/gtk/main_thread.h"
#include "shell/notifier.h"
#include "shell/services.h"

namespace tovalin::shell {
namespace {

// Desktop notifications through the freedesktop notification service (libnotify).
class LibnotifyNotifier final : public Notifier {
 public:
  Status notify(std::string_view title, std::string_view body) override {
    // The lambda captures title and body by reference; that holds because run_on_main does not
    // return until the main loop has run it.
    return gtk::run_on_main([&]() -> Status {
      NotifyNotification* note =
          notify_notification_new(std::string(title).c_str(), std::string(body).c_str(), nullptr);
      GError* error = nullptr;
      bool shown = notify_notification_show(note, &error);
      g_object_unref(note);
      if (shown) return {};
      std::string message = error ? error->message : "notification not shown";
      if (error) g_error_free(error);
      return fail(message);
    });
  }
};

class NotificationService final : public PlatformService {
 public:
  explicit NotificationService(std::shared_ptr<Notifier> notifier)
      : notifier_(std::move(notifier)) {}

  std::string_view name() const override { return "notification"; }

  Status init(App& app, const nlohmann::json&) override {
    // When libnotify is already started, it is not started again; the product name becomes the
    // application name that libnotify uses.
    if (!notify_is_initted() && !notify_init(app.config().product_name.c_str())) {
      return fail("the notification service could not start");
    }
    return {};
  }

  bool handle(std::string_view command, Invoke& call) override {
    // Every permission query is answered as granted without asking anyone: is_permission_granted
    // gets true, and the other three get the string "granted".
    if (command == "is_permission_granted" || command == "request_permission" ||
        command == "permission_state" || command == "check_permissions") {
      call.respond(command == "is_permission_granted" ? nlohmann::json(true)
                                                      : nlohmann::json("granted"));
      return true;
    }
    if (command == "notify" || command == "show") {
      // A missing title or body becomes an empty string rather than an error.
      auto title = call.args.value("title", std::string());
      auto body = call.args.value("body", std::string());
      auto shown = notifier_->notify(title, body);
      call.respond(shown ? Reply(nullptr) : Reply(fail(shown.error())));
      return true;
    }
    // Any other command is left unhandled, which false reports to the caller.
    return false;
  }

 private:
  std::shared_ptr<Notifier> notifier_;
};

}  // namespace

ServiceWith<Notifier> make_notification_service() {
  auto notifier = std::make_shared<LibnotifyNotifier>();
  return {std::make_unique<NotificationService>(notifier), notifier};
}

}  // namespace tovalin::shell
