/*
 * Runs the program on GTK. GtkShellApp owns one GtkApplication, an ephemeral WebKit web context
 * and the list of windows, each a GtkShellWindow around a GTK window and its web view. The
 * constructor wires the command router to the invoke hook and registers the services. The first
 * "activate" signal then sets up the page scheme, assets, icon and automation, creates the
 * configured windows and runs the setup hook; later activations only report a reopen. Window
 * signals come back through close_requested and window_destroyed, which pass them to the
 * window-event hooks, and run blocks in the GLib loop until exit or restart posts a quit, then
 * ends the process with _Exit.
 */
#include "shell/gtk/gtk_app.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "shell/gtk/bridge.h"
#include "shell/gtk/command_line.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/tray.h"
#include "shell/gtk/window_factory.h"
#include "shell/log.h"

namespace tovalin::shell::gtk {
namespace {

// Ends the process at once with code 101 after printing the message; _Exit skips destructors and
// atexit handlers, so nothing half-built is torn down.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

// The router is built in the initializer list and reads context_.permissions and events_, which
// the header declares before router_, so both are constructed by then.
GtkShellApp::GtkShellApp(Context context, Hooks hooks)
    : context_(std::move(context)),
      hooks_(std::move(hooks)),
      router_(context_.permissions, events_, *this, [this](Invoke&& call) {
        // With no invoke hook set, every call the router hands here is answered false.
        return hooks_.invoke ? hooks_.invoke(std::move(call), *this) : false;
      }) {
  // automation_ must be known before on_activate, which enables automation from it and passes it
  // to every window build.
  automation_ = command_line_has("--automation");
  // The web views run without WebKit's DMABUF renderer: its probe of the graphics stack in this
  // process holds up the first page by some 150 ms, and these small pages, the opaque ones drawn
  // without the GPU, gain nothing from it. Set before the first web context reads it and the web
  // processes inherit it; a value the user set is kept.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // A second launch of the program hands its activation to the running one and ends.
  application_ =
      gtk_application_new(context_.config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // The swapped connect passes this as the handler's only argument, so the lambda receives the
  // app, not the GApplication.
  g_signal_connect_swapped(application_, "activate",
                           G_CALLBACK(+[](GtkShellApp* self) { self->on_activate(); }), this);
  // Services are registered with the router here, in the order they were added; their init runs
  // later, in init_services.
  for (auto& service : hooks_.services) router_.add_service(*service);
  tray_ = make_tray(*this);
}

GtkShellApp::~GtkShellApp() {
  if (application_) g_object_unref(application_);
}

// Each service gets the plugins entry named after it, or a null JSON value when the config has
// none. The first failure stops the loop, leaving later services uninitialised, and its message is
// prefixed with the service name.
Status GtkShellApp::init_services() {
  for (auto& service : hooks_.services) {
    const auto& plugins = context_.config.plugins;
    auto section = plugins.find(std::string(service->name()));
    auto status = service->init(*this, section == plugins.end() ? nlohmann::json() : *section);
    if (!status) return fail(fmt::format("service {}: {}", service->name(), status.error()));
  }
  return {};
}

// GTK calls this once at startup and again on each later activation; started_ makes the setup
// below run only once.
void GtkShellApp::on_activate() {
  log_debug("activated");
  if (started_) {
    bool any_visible = false;
    // is_visible fails for a window that is already destroyed; value_or(false) counts such a
    // window as hidden.
    for (const auto& window : windows()) any_visible |= window->is_visible().value_or(false);
    deliver_run_event({RunEvent::Kind::Reopen, any_visible, 0});
    return;
  }
  started_ = true;
  // The program lives in the background with its windows hidden; only an exit ends it.
  g_application_hold(G_APPLICATION(application_));

  // Ephemeral: pages keep no cookies, storage or cache between runs, and nothing is written to
  // the user's data folders.
  web_context_ = webkit_web_context_new_ephemeral();
  // The scheme is registered on the web context before any page loads, and the assets start only
  // after it.
  register_page_scheme(web_context_, context_.assets);
  context_.assets->start();
  if (!context_.default_window_icon_png.empty()) {
    if (auto icon = decode_png(context_.default_window_icon_png)) {
      gtk_window_set_default_icon(*icon);
      // The default icon takes its own reference, so the one decode_png returned is dropped here.
      g_object_unref(*icon);
    }
  }
  if (automation_) enable_automation();

  log_debug("web context ready");
  // Any window that fails to build ends the process. The setup hook runs only after every window
  // exists, so it can look windows up by label.
  if (auto created = create_windows(); !created) {
    fatal(fmt::format("Failed to setup app: {}", created.error()));
  }
  if (hooks_.setup) {
    if (auto status = hooks_.setup(*this); !status) {
      fatal(fmt::format("Failed to setup app: error encountered during setup hook: {}",
                        status.error()));
    }
  }
  log_debug("windows created, setup done");
  // on_activate is reached from inside g_application_run, so run has already stored the handler
  // that receives Ready.
  deliver_run_event({RunEvent::Kind::Ready, false, 0});
}

Status GtkShellApp::create_windows() {
  for (const auto& config : context_.config.windows) {
    auto window = create_window(config);
    if (!window) return fail(window.error());
    std::lock_guard lock(windows_mutex_);
    windows_.push_back(std::move(*window));
  }
  return {};
}

Result<std::shared_ptr<GtkShellWindow>> GtkShellApp::create_window(const WindowConfig& config) {
  // View ids count up from 1 and are not reused within a run.
  ViewId id = next_view_id_++;
  WindowParts parts = build_window(config, web_context_, first_view_, automation_);
  // Only the first window's view is kept; automation sessions are handed this view as their page.
  if (!first_view_) first_view_ = parts.view;
  gtk_application_add_window(application_, parts.window);
  auto window = std::make_shared<GtkShellWindow>(config, parts.window, parts.view, id);

  // The bridge holds only weak references, so it never keeps a destroyed window alive. Once the
  // window is gone, the lookup gives null and the store-page check gives false.
  std::weak_ptr<GtkShellWindow> weak = window;
  connect_bridge(
      parts.view, id, [weak]() -> std::shared_ptr<Window> { return weak.lock(); },
      [weak] {
        auto shown = weak.lock();
        return shown && shown->shows_store_page();
      },
      [this](PageCall&& call) { router_.route(std::move(call)); });
  // A page that loads anew starts without listeners.
  g_signal_connect(parts.view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<GtkShellWindow*>(data);
                     // A commit records whether the new address is a store page and then runs
                     // on_page_committed, which is set just below.
                     if (event == WEBKIT_LOAD_COMMITTED) self->mark_page_committed();
                     if (event == WEBKIT_LOAD_FINISHED) {
                       log_debug(fmt::format("page of {} loaded", self->label()));
                     }
                   }),
                   window.get());
  // Dropping the view's listeners at each commit means handlers registered by the previous page
  // get no events meant for the new one.
  window->on_page_committed = [this, id, label = config.label] {
    log_debug(fmt::format("page of {} committed", label));
    events_.forget(id);
  };
  // The five pages share one web process; if it dies, each page starts again.
  g_signal_connect(
      parts.view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<GtkShellWindow*>(data);
        // Any reason other than a crash or the memory limit is reported as "it was ended".
        const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "it crashed"
                          : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                              ? "it went over its memory limit"
                              : "it was ended";
        log_error(fmt::format("the page of {} stopped ({}); loading it again", self->label(), why));
        // The reload runs on the same view, so the window and its view id stay the same.
        webkit_web_view_reload(view);
      }),
      window.get());
  // The answer from the close hooks goes back to delete-event: true keeps the window open.
  window->on_close_request = [this](GtkShellWindow& self) { return close_requested(self); };
  window->on_destroy = [this](GtkShellWindow& self) { window_destroyed(self); };

  // Example: a window url of "main.html" loads page_origin followed by "/main.html".
  webkit_web_view_load_uri(parts.view, fmt::format("{}/{}", page_origin, config.url).c_str());
  // Every window exists on the display from the start, shown or not, so that it can be placed
  // and queried before it is first shown.
  gtk_widget_realize(GTK_WIDGET(parts.window));
  if (config.visible) gtk_widget_show_all(GTK_WIDGET(parts.window));
  return window;
}

bool GtkShellApp::close_requested(GtkShellWindow& window) {
  WindowEvent event{WindowEvent::Kind::CloseRequested};
  // All handlers share one event object, so any one of them setting close_prevented keeps the
  // window open; later handlers still run.
  for (auto& handler : hooks_.window_events) handler(window, event);
  return event.close_prevented;
}

void GtkShellApp::window_destroyed(GtkShellWindow& window) {
  WindowEvent event{WindowEvent::Kind::Destroyed};
  for (auto& handler : hooks_.window_events) handler(window, event);
  events_.forget(window.view_id());
  // keep is declared before the lock, so it is destroyed after the lock is released. The window's
  // last reference, and with it the window's destructor, is dropped outside windows_mutex_.
  std::shared_ptr<GtkShellWindow> keep;
  std::lock_guard lock(windows_mutex_);
  auto found = std::find_if(windows_.begin(), windows_.end(),
                            [&](const auto& each) { return each.get() == &window; });
  if (found != windows_.end()) {
    keep = *found;  // released after the lock, once nobody can look it up any more
    windows_.erase(found);
  }
}

// Windows are searched in creation order and the first matching label wins; an unknown label gives
// null.
std::shared_ptr<Window> GtkShellApp::get_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& window : windows_) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Window>> GtkShellApp::windows() {
  std::lock_guard lock(windows_mutex_);
  // Returns a copy taken under the lock, so callers can iterate without holding it while windows
  // are added or removed.
  return {windows_.begin(), windows_.end()};
}

Status GtkShellApp::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // Always reports success; delivery is left to the event hub.
  events_.emit(event, payload);
  return {};
}

Result<std::vector<Monitor>> GtkShellApp::available_monitors() {
  return run_on_main([]() -> Result<std::vector<Monitor>> { return display_monitors(); });
}

// Falls back to the first monitor when the display names no primary. No display, or no monitors,
// gives an empty optional rather than an error.
Result<std::optional<Monitor>> GtkShellApp::primary_monitor() {
  return run_on_main([]() -> Result<std::optional<Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) {
      monitor = gdk_display_get_monitor(display, 0);
    }
    if (!monitor) return std::optional<Monitor>();
    return std::optional(describe_monitor(monitor));
  });
}

Result<std::filesystem::path> GtkShellApp::resource_dir() {
  std::error_code error;
  // /proc/self/exe links to the running executable on Linux, so the result is the folder the
  // program binary sits in.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(fmt::format("cannot find the program's folder: {}", error.message()));
  return executable.parent_path();
}

void GtkShellApp::exit(int code) {
  // The quit is posted to the main loop. ExitRequested reaches the handler before exit_code_ is
  // stored, and run later reports that code in the Exit event.
  post_to_main([this, code] {
    deliver_run_event({RunEvent::Kind::ExitRequested, false, code});
    exit_code_ = code;
    g_application_quit(G_APPLICATION(application_));
  });
}

void GtkShellApp::restart() {
  // Same path as exit with code 0, but relaunch_ makes run start the program again once the loop
  // ends.
  post_to_main([this] {
    deliver_run_event({RunEvent::Kind::ExitRequested, false, 0});
    relaunch_ = true;
    g_application_quit(G_APPLICATION(application_));
  });
}

void GtkShellApp::deliver_run_event(const RunEvent& event) {
  if (on_run_event_) on_run_event_(*this, event);
}

void GtkShellApp::enable_automation() {
  // Sessions are allowed only after this call; the handler below then describes the program to
  // each new session.
  webkit_web_context_set_automation_allowed(web_context_, TRUE);
  g_signal_connect(
      web_context_, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* self = static_cast<GtkShellApp*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, self->context_.config.product_name.c_str());
        const auto& version = self->context_.config.version;
        // The config's major, minor and patch numbers become the application version the session
        // reports.
        webkit_application_info_set_version(info, version.major, version.minor, version.patch);
        webkit_automation_session_set_application_info(session, info);
        // The session holds its own reference, so ours is released right away.
        webkit_application_info_unref(info);
        // The driver's browsing context is the main window's page.
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer app) -> WebKitWebView* {
                           // Every request for a web view gets the first window's view, never a
                           // new one.
                           return static_cast<GtkShellApp*>(app)->first_view_;
                         }),
                         self);
      }),
      this);
}

void GtkShellApp::run(RunEventHandler on_run_event) {
  // The handler is stored before the loop starts, because on_activate delivers Ready from inside
  // the loop.
  on_run_event_ = std::move(on_run_event);
  log_debug("event loop starts");
  int status = g_application_run(G_APPLICATION(application_), 0, nullptr);
  deliver_run_event({RunEvent::Kind::Exit, false, exit_code_});
  // The relaunch happens after Exit is delivered, so handlers finish before the new process
  // starts.
  if (relaunch_) relaunch_program();
  // Worker threads may still run tasks; the process ends without tearing down what they use.
  std::fflush(nullptr);
  // A non-zero loop status wins. Otherwise the code from exit is used: exit(3) with a loop status
  // of 0 ends the process with 3.
  std::_Exit(status != 0 ? status : exit_code_);
}

}  // namespace tovalin::shell::gtk
