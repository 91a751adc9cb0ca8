/*
 * Lets a page's marked regions drag their window. A primary-button press on the view starts an
 * asynchronous hit test, run in a script world of its own. The press details and a reference to
 * the window travel in a heap Press to the completion callback. That callback starts the window
 * move only when the script answers true, and then frees both.
 */
#include "shell/gtk/drag_region.h"

#include <fmt/format.h>

namespace tovalin::shell::gtk {
namespace {

// The page's own scripts never see this world.
constexpr const char* shell_world = "tovalin-shell";

struct Press {
  GtkWindow* window;
  int button;
  int root_x;
  int root_y;
  guint32 time;
};

void on_hit_test(GObject* source, GAsyncResult* result, gpointer data) {
  auto* press = static_cast<Press*>(data);
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  // An evaluation error leaves value null, and a result that is not a boolean also counts as no
  // drag region.
  if (value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value)) {
    gtk_window_begin_move_drag(press->window, press->button, press->root_x, press->root_y,
                               press->time);
  }
  if (value) g_object_unref(value);
  g_object_unref(press->window);
  delete press;
}

gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer window) {
  // Double and triple presses arrive as other event types, so they are ignored.
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return FALSE;
  auto script = fmt::format(
      "(() => {{ const hit = document.elementFromPoint({}, {});"
      " return !!(hit && hit.closest('[data-drag-region]') &&"
      " !hit.closest('button, input, select, textarea, a, [data-no-drag]')); }})()",
      event->x, event->y);
  auto* press =
      new Press{GTK_WINDOW(g_object_ref(window)), static_cast<int>(event->button),
                static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time};
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), script.c_str(),
                                      static_cast<gssize>(script.size()), shell_world, nullptr,
                                      nullptr, on_hit_test, press);
  return FALSE;  // the page still gets its press
}

}  // namespace

void enable_drag_regions(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), window);
}

}  // namespace tovalin::shell::gtk
