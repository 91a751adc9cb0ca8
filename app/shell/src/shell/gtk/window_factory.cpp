/*
 * Creates the GtkWindow and WebKitWebView for one configured window, and decodes PNG data into
 * pixbufs. build_window applies the config's window hints first. It then makes the view, either in
 * the given web context or beside a related view, with settings chosen by page_settings. Next it
 * adds transparency, drag regions and the store-only navigation rule as the config asks. Last, it
 * places the view in the window and returns both.
 */
#include "shell/gtk/window_factory.h"

#include "shell/gtk/drag_region.h"
#include "shell/gtk/page_scheme.h"

namespace tovalin::shell::gtk {
namespace {

// This runs on every draw of the window. Painting clear with SOURCE replaces each pixel instead of
// blending over it. FALSE lets the child view draw on top.
gboolean clear_background(GtkWidget*, cairo_t* cairo, gpointer) {
  cairo_save(cairo);
  cairo_set_source_rgba(cairo, 0, 0, 0, 0);
  cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cairo);
  cairo_restore(cairo);
  return FALSE;
}

void make_transparent(GtkWindow* window, WebKitWebView* view) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  // A screen with no RGBA visual leaves the window on its default visual, which cannot show
  // through; the remaining steps still run.
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
    gtk_widget_set_visual(GTK_WIDGET(window), visual);
  }
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(clear_background), nullptr);
  GdkRGBA clear{0, 0, 0, 0};
  // The view's own background is cleared too, so only what the page paints is opaque.
  webkit_web_view_set_background_color(view, &clear);
}

WebKitSettings* page_settings(const WindowConfig& config) {
  WebKitSettings* settings = webkit_settings_new();
  // Opaque pages render without the GPU, which saves memory; transparent ones need the
  // accelerated path, which alone paints their see-through parts cleanly.
  webkit_settings_set_hardware_acceleration_policy(
      settings, config.transparent ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                   : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Developer tools are on whenever TOVALIN_DEVTOOLS is set, whatever its value, even an empty
  // one.
  webkit_settings_set_enable_developer_extras(settings, g_getenv("TOVALIN_DEVTOOLS") != nullptr);
  // Left off, a script may copy only while handling the user's own gesture (the copy buttons)
  // and never paste or read the clipboard; the clipboard API's read asks a permission that no
  // handler grants.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  return settings;
}

}  // namespace

WindowParts build_window(const WindowConfig& config, WebKitWebContext* context,
                         WebKitWebView* related, bool automation) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(config.width),
                              static_cast<int>(config.height));
  if (!config.resizable) {
    // GTK shrinks a window that may not be resized to its content; the request keeps the size.
    gtk_widget_set_size_request(GTK_WIDGET(window), static_cast<int>(config.width),
                                static_cast<int>(config.height));
  }
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  // skip_taskbar also keeps the window out of the pager.
  gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focus);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  WebKitSettings* settings = page_settings(config);
  // With a related view, the new view takes that view's web context, so `context` is not used in
  // that branch.
  GObject* object =
      related
          ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                  settings, "is-controlled-by-automation", automation, nullptr))
          : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                  settings, "is-controlled-by-automation", automation, nullptr));
  WebKitWebView* view = WEBKIT_WEB_VIEW(object);
  // The view holds its own reference to the settings, so the reference from webkit_settings_new is
  // dropped here.
  g_object_unref(settings);
  if (config.transparent) make_transparent(window, view);
  // Drag regions are needed only without decorations, since the window then has no title bar to
  // drag.
  if (!config.decorations) enable_drag_regions(window, view);
  keep_to_store_pages(view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  return {window, view};
}

// The whole buffer goes into a PNG loader. The loader owns its pixbuf, so a reference is taken
// before the loader is released; the caller owns the returned pixbuf and must unref it.
Result<GdkPixbuf*> decode_png(std::span<const std::uint8_t> png) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (loader && gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
      gdk_pixbuf_loader_close(loader, &error)) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
    g_object_unref(loader);
    if (pixbuf) return pixbuf;
    // Data that decodes without error but yields no pixbuf is reported as holding no picture.
    return fail("the image holds no picture");
  }
  std::string cause = error ? error->message : "the image cannot be read";
  if (error) g_error_free(error);
  if (loader) {
    // The loader is closed, with its error ignored, before release, because gdk-pixbuf warns when
    // a loader is finalized unclosed.
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
  }
  return fail(cause);
}

}  // namespace tovalin::shell::gtk
