/*
 * Declares GtkShellApp, the GTK implementation of App and RunnableApp, together with the Hooks it
 * is built from. Outside callers reach the window list through windows_mutex_, while the private
 * members are driven from GTK signals on the main loop. Member order matters: router_ is
 * initialised from context_, hooks_ and events_, which are declared before it.
 */
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/builder.h"
#include "shell/command_router.h"
#include "shell/event_hub.h"
#include "shell/gtk/gtk_window.h"

namespace tovalin::shell::gtk {

// The application on GTK: one GtkApplication (a second launch becomes a reopen of the first),
// one web context serving the page store, and a window with its web view per configured window.
class GtkShellApp final : public App, public RunnableApp {
 public:
  // Filled by the builder and moved in whole. Services keep their order for registration and for
  // init.
  struct Hooks {
    std::vector<std::unique_ptr<PlatformService>> services;
    SetupHook setup;
    InvokeHandler invoke;
    // Every handler sees every close request and destruction, in the order the handlers were
    // added.
    std::vector<WindowEventHandler> window_events;
  };

  GtkShellApp(Context context, Hooks hooks);
  ~GtkShellApp() override;

  // Initialises the platform services in their order.
  Status init_services();

  // App
  std::shared_ptr<Window> get_window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  Result<std::vector<Monitor>> available_monitors() override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<std::filesystem::path> resource_dir() override;
  const AppConfig& config() const override { return context_.config; }
  void exit(int code) override;
  void restart() override;
  TaskRuntime& runtime() override { return runtime_; }
  Tray& tray() override { return *tray_; }
  const Clock& clock() override { return clock_; }

  // RunnableApp
  App& handle() override { return *this; }
  [[noreturn]] void run(RunEventHandler on_run_event) override;

 private:
  void on_activate();
  Status create_windows();
  Result<std::shared_ptr<GtkShellWindow>> create_window(const WindowConfig& config);
  void window_destroyed(GtkShellWindow& window);
  bool close_requested(GtkShellWindow& window);
  void deliver_run_event(const RunEvent& event);
  void enable_automation();

  Context context_;
  Hooks hooks_;
  TaskRuntime runtime_;
  std::shared_ptr<Tray> tray_;
  SteadyClock clock_;
  EventHub events_;
  CommandRouter router_;
  RunEventHandler on_run_event_;

  // Created in the constructor and on_activate; the destructor releases only application_.
  GtkApplication* application_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  // Null until the first window is built.
  WebKitWebView* first_view_ = nullptr;
  bool automation_ = false;
  // Set on the first activate, so later activations become Reopen events.
  bool started_ = false;
  // exit_code_ and relaunch_ are set on the main loop by exit and restart and read by run after
  // the loop returns.
  int exit_code_ = 0;
  bool relaunch_ = false;

  // Guards windows_; every read or change of the list takes it.
  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<GtkShellWindow>> windows_;  // in creation order
  ViewId next_view_id_ = 1;

  friend struct WindowSignals;
};

}  // namespace tovalin::shell::gtk
