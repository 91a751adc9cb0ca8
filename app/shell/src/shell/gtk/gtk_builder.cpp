/*
 * Collects services and hooks through the Builder interface. On build it opens the display,
 * constructs a GtkShellApp with them and initialises its services. build moves the hooks into the
 * app, so a builder yields one configured app; a failed display or service init returns an error
 * instead.
 */
#include <gtk/gtk.h>

#include "shell/builder.h"
#include "shell/gtk/gl_drivers.h"
#include "shell/gtk/gtk_app.h"
#include "shell/log.h"

namespace tovalin::shell {
namespace {

class GtkShellBuilder final : public Builder {
 public:
  Builder& plugin(std::unique_ptr<PlatformService> service) override {
    hooks_.services.push_back(std::move(service));
    return *this;
  }
  Builder& setup(SetupHook hook) override {
    hooks_.setup = std::move(hook);
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler) override {
    hooks_.invoke = std::move(handler);
    return *this;
  }
  Builder& on_window_event(WindowEventHandler handler) override {
    hooks_.window_events.push_back(std::move(handler));
    return *this;
  }

  Result<std::unique_ptr<RunnableApp>> build(Context context) override {
    log_debug("building the application");
    // The display is opened before any GTK object is made; without it no app is built.
    if (!gtk::open_display_without_gl_drivers()) return fail("cannot open the display");
    log_debug("display open");
    auto app = std::make_unique<gtk::GtkShellApp>(std::move(context), std::move(hooks_));
    // A failing service init discards the app just constructed and returns the service's message.
    if (auto status = app->init_services(); !status) return fail(status.error());
    return std::unique_ptr<RunnableApp>(std::move(app));
  }

 private:
  gtk::GtkShellApp::Hooks hooks_;
};

}  // namespace

std::unique_ptr<Builder> default_builder() { return std::make_unique<GtkShellBuilder>(); }

}  // namespace tovalin::shell
