/*
 * Wraps one GTK window and its web view as a GtkShellWindow. WindowSignals feeds the window's
 * state, delete and destroy signals into the object's fields and callbacks. Every public call runs
 * its body through on_window, which fails with "window closed" once destroy has fired. Callers use
 * physical pixels, which are converted to and from GTK's scaled units by the widget's integer
 * scale factor; shape and pointer-ignore settings are kept so apply_input_shape can rebuild the
 * input region from both.
 */
#include "shell/gtk/gtk_window.h"

#include <cmath>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/x11_shape.h"

namespace tovalin::shell::gtk {
namespace {

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

}  // namespace

struct WindowSignals {
  // Tracks the iconified state on each change; returning FALSE lets other handlers see the event
  // too.
  static gboolean state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkShellWindow*>(data);
    self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }
  static gboolean close(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkShellWindow*>(data);
    // Returning TRUE from delete-event stops GTK from destroying the window; with no callback set,
    // the window closes.
    return self->on_close_request && self->on_close_request(*self);
  }
  static void destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkShellWindow*>(data);
    // Set first, so any call made from on_destroy, and every call after it, fails instead of
    // touching the destroyed widget.
    self->destroyed_ = true;
    if (self->on_destroy) self->on_destroy(*self);
  }
};

GtkShellWindow::GtkShellWindow(const WindowConfig& config, GtkWindow* window, WebKitWebView* view,
                               ViewId id)
    : label_(config.label), window_(window), view_(view), view_id_(id) {
  g_signal_connect(window_, "window-state-event", G_CALLBACK(WindowSignals::state), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(WindowSignals::close), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(WindowSignals::destroy), this);
}

void GtkShellWindow::mark_page_committed() {
  // store_page_ is updated before on_page_committed runs, so the callback sees the new value.
  store_page_ = is_store_address(webkit_web_view_get_uri(view_));
  if (on_page_committed) on_page_committed();
}

GtkShellWindow::~GtkShellWindow() {
  // After destroy, the handlers went away with the widget. Otherwise they are cut here so GTK
  // cannot call into a freed object.
  if (!destroyed_) g_signal_handlers_disconnect_by_data(window_, this);
}

template <class F>
auto GtkShellWindow::on_window(F&& body) {
  using R = std::invoke_result_t<F>;
  // body is held by reference, so run_on_main must have run it before on_window returns.
  return run_on_main([this, &body]() -> R {
    if (destroyed_) return fail("window closed");
    return body();
  });
}

Status GtkShellWindow::show() {
  return on_window([&]() -> Status {
    gtk_widget_show_all(GTK_WIDGET(window_));
    return {};
  });
}

Status GtkShellWindow::hide() {
  return on_window([&]() -> Status {
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
  });
}

Status GtkShellWindow::unminimize() {
  return on_window([&]() -> Status {
    gtk_window_deiconify(window_);
    return {};
  });
}

Status GtkShellWindow::set_focus() {
  return on_window([&]() -> Status {
    gtk_window_present(window_);
    return {};
  });
}

Status GtkShellWindow::set_position(PhysicalPosition position) {
  return on_window([&]() -> Status {
    int scale = scale_of(window_);
    // Physical pixels are divided by the scale with truncation: at scale 2, an x of 1001 becomes
    // 500.
    gtk_window_move(window_, position.x / scale, position.y / scale);
    return {};
  });
}

Status GtkShellWindow::set_size(PhysicalSize size) {
  return on_window([&]() -> Status {
    int scale = scale_of(window_);
    // The floor of 1 keeps GTK from getting a zero size: a width of 1 at scale 2 divides to 0 and
    // becomes 1.
    int width = std::max(1, static_cast<int>(size.width) / scale);
    int height = std::max(1, static_cast<int>(size.height) / scale);
    // A window that the user may not resize still takes the size the program gives it.
    gtk_widget_set_size_request(GTK_WIDGET(window_), width, height);
    gtk_window_resize(window_, width, height);
    return {};
  });
}

Status GtkShellWindow::set_always_on_top(bool on_top) {
  return on_window([&]() -> Status {
    gtk_window_set_keep_above(window_, on_top);
    return {};
  });
}

namespace {

// Rectangles in desktop pixels as a region in the widget's own units, rounded outwards.
cairo_region_t* region_of(std::span<const DesktopRect> rects, int scale) {
  cairo_region_t* region = cairo_region_create();
  for (const auto& rect : rects) {
    // Example: at scale 2, an x of 3 and a width of 4 give left floor(1.5)=1 and right
    // ceil(3.5)=4, a width of 3 that covers the whole span.
    int left = static_cast<int>(std::floor(double(rect.x) / scale));
    int top = static_cast<int>(std::floor(double(rect.y) / scale));
    int right = static_cast<int>(std::ceil(double(rect.x + rect.w) / scale));
    int bottom = static_cast<int>(std::ceil(double(rect.y + rect.h) / scale));
    cairo_rectangle_int_t part{left, top, right - left, bottom - top};
    cairo_region_union_rectangle(region, &part);
  }
  return region;
}

}  // namespace

void GtkShellWindow::apply_input_shape() {
  GtkWidget* widget = GTK_WIDGET(window_);
  if (!ignores_pointer_ && shape_.empty()) {
    // A null region removes any input shape, so the whole window takes the pointer again.
    gtk_widget_input_shape_combine_region(widget, nullptr);
    return;
  }
  // Ignoring the pointer is an empty input shape; otherwise the input follows the shape.
  std::span<const DesktopRect> rects;
  if (!ignores_pointer_) rects = shape_;
  // With the pointer ignored, rects stays empty and so does the region.
  cairo_region_t* region = region_of(rects, gtk_widget_get_scale_factor(widget));
  gtk_widget_input_shape_combine_region(widget, region);
  cairo_region_destroy(region);
}

Status GtkShellWindow::set_ignore_cursor_events(bool ignore) {
  return on_window([&]() -> Status {
    ignores_pointer_ = ignore;
    apply_input_shape();
    return {};
  });
}

Status GtkShellWindow::set_shape(std::span<const DesktopRect> rects) {
  return on_window([&]() -> Status {
    GtkWidget* widget = GTK_WIDGET(window_);
    // The rects are copied so the input region can be rebuilt from them when ignoring the pointer
    // is later switched off.
    shape_.assign(rects.begin(), rects.end());
    // The X window must exist to be shaped; a hidden window keeps its shape when it is shown.
    gtk_widget_realize(widget);
    // This sets the visible outline; the input region is set separately below.
    set_bounding_shape(gtk_widget_get_window(widget), shape_);
    apply_input_shape();
    return {};
  });
}

Result<bool> GtkShellWindow::is_visible() {
  return on_window([&]() -> Result<bool> { return gtk_widget_get_visible(GTK_WIDGET(window_)); });
}

Result<bool> GtkShellWindow::is_focused() {
  return on_window([&]() -> Result<bool> { return gtk_window_is_active(window_); });
}

Result<bool> GtkShellWindow::is_minimized() {
  return on_window([&]() -> Result<bool> { return minimized_; });
}

Result<double> GtkShellWindow::scale_factor() {
  // GTK's integer scale is returned as a double.
  return on_window([&]() -> Result<double> { return scale_of(window_); });
}

Result<PhysicalPosition> GtkShellWindow::inner_position() {
  return on_window([&]() -> Result<PhysicalPosition> {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    // Fails rather than guessing when the window has no GDK window yet.
    if (!gdk) return fail("window not realized");
    int x = 0, y = 0, scale = scale_of(window_);
    // The client area's origin comes back in scaled units and is multiplied back to physical
    // pixels.
    gdk_window_get_origin(gdk, &x, &y);
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result<PhysicalPosition> GtkShellWindow::outer_position() {
  return on_window([&]() -> Result<PhysicalPosition> {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return fail("window not realized");
    GdkRectangle frame;
    // Frame extents include the window manager's decorations, so this position can differ from
    // inner_position.
    gdk_window_get_frame_extents(gdk, &frame);
    int scale = scale_of(window_);
    return PhysicalPosition{frame.x * scale, frame.y * scale};
  });
}

Result<PhysicalSize> GtkShellWindow::inner_size() {
  return on_window([&]() -> Result<PhysicalSize> {
    int width = 0, height = 0, scale = scale_of(window_);
    gtk_window_get_size(window_, &width, &height);
    return PhysicalSize{static_cast<std::uint32_t>(width * scale),
                        static_cast<std::uint32_t>(height * scale)};
  });
}

Result<PhysicalSize> GtkShellWindow::outer_size() {
  return on_window([&]() -> Result<PhysicalSize> {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    int scale = scale_of(window_);
    // Without a GDK window there are no frame extents, so the client size stands in for the outer
    // size.
    if (!gdk) {
      int width = 0, height = 0;
      gtk_window_get_size(window_, &width, &height);
      return PhysicalSize{static_cast<std::uint32_t>(width * scale),
                          static_cast<std::uint32_t>(height * scale)};
    }
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return PhysicalSize{static_cast<std::uint32_t>(frame.width * scale),
                        static_cast<std::uint32_t>(frame.height * scale)};
  });
}

Result<std::string> GtkShellWindow::title() {
  return on_window([&]() -> Result<std::string> {
    const char* text = gtk_window_get_title(window_);
    // A window without a title gives an empty string.
    return std::string(text ? text : "");
  });
}

Result<std::optional<Monitor>> GtkShellWindow::current_monitor() {
  return on_window([&]() -> Result<std::optional<Monitor>> {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkDisplay* display = gdk_display_get_default();
    // A window without a GDK window is placed on the primary monitor; if there is no primary, an
    // empty optional is returned.
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                              : gdk_display_get_primary_monitor(display);
    if (!monitor) return std::optional<Monitor>();
    return std::optional(describe_monitor(monitor));
  });
}

// Converts GDK's scaled geometry to physical pixels: a 1920x1080 area at scale 2 is reported as
// 3840x2160, with a scale of 2.0.
Monitor describe_monitor(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{model ? model : "",
                 {area.x * scale, area.y * scale},
                 {static_cast<std::uint32_t>(area.width * scale),
                  static_cast<std::uint32_t>(area.height * scale)},
                 static_cast<double>(scale)};
}

std::vector<Monitor> display_monitors() {
  GdkDisplay* display = gdk_display_get_default();
  std::vector<Monitor> monitors;
  if (!display) return monitors;
  // Monitors are listed in GDK's index order; with no display the list is empty rather than an
  // error.
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    monitors.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
  }
  return monitors;
}

}  // namespace tovalin::shell::gtk
