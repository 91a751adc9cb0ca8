#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_config.h"
#include "shell/event_hub.h"
#include "shell/window.h"

namespace tovalin::shell::gtk {

// One configured window: a GtkWindow holding the WebKitWebView of its page. The GTK objects are
// touched only on the main thread; every public call gets there first. After the window is
// destroyed, every call answers "window closed".
class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(const WindowConfig& config, GtkWindow* window, WebKitWebView* view, ViewId id);
  ~GtkShellWindow() override;

  const std::string& label() const override { return label_; }
  ViewId view_id() const { return view_id_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  // Hooks of the application, called on the main thread: a close request (true vetoes it), the
  // window's destruction, and a page load that committed.
  std::function<bool(GtkShellWindow&)> on_close_request;
  std::function<void(GtkShellWindow&)> on_destroy;
  std::function<void()> on_page_committed;
  // Called when a page load commits; the page then counts as the store's only if its address is.
  void mark_page_committed();
  // Whether the page shown now was served by the page store. Safe from any thread.
  bool shows_store_page() const { return store_page_; }

  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Status set_position(PhysicalPosition position) override;
  Status set_size(PhysicalSize size) override;
  Status set_always_on_top(bool on_top) override;
  Status set_ignore_cursor_events(bool ignore) override;
  Status set_shape(std::span<const DesktopRect> rects) override;

  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<bool> is_minimized() override;
  Result<double> scale_factor() override;
  Result<PhysicalPosition> inner_position() override;
  Result<PhysicalPosition> outer_position() override;
  Result<PhysicalSize> inner_size() override;
  Result<PhysicalSize> outer_size() override;
  Result<std::string> title() override;
  Result<std::optional<Monitor>> current_monitor() override;

 private:
  template <class F>
  auto on_window(F&& body);

  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  ViewId view_id_;
  std::atomic<bool> destroyed_{false};
  std::atomic<bool> store_page_{false};
  bool minimized_ = false;
  // Pointer input and the shape, as last asked; both decide the input shape. Main loop only.
  bool ignores_pointer_ = false;
  std::vector<DesktopRect> shape_;
  void apply_input_shape();
  friend struct WindowSignals;
};

// The monitors of the default display, in desktop pixels.
std::vector<Monitor> display_monitors();
Monitor describe_monitor(GdkMonitor* monitor);

}  // namespace tovalin::shell::gtk
