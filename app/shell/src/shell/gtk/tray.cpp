/*
 * Puts tray icons up for the application and turns PNG data into RGBA pixels. add_icon checks the
 * image and then, on the main thread, stores an Icon and builds its GTK menu. It then picks the
 * kind of icon by asking the session bus whether the StatusNotifier watcher name has an owner. If
 * it has, an app indicator is made from a saved image file; otherwise a GtkStatusIcon is made from
 * a pixbuf. Menu and icon handlers reach the spec's callbacks through a pointer to the Icon.
 */
#include "shell/gtk/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/window_factory.h"
#include "shell/log.h"

namespace tovalin::shell::gtk {
namespace {

// True when a StatusNotifier watcher owns its name on the session bus.
bool status_notifier_host_runs() {
  // Any failure counts as no host, which leads to the XEmbed icon: no session bus, an error, or no
  // answer within the one-second timeout.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  g_object_unref(bus);
  if (!answer) return false;
  gboolean owned = FALSE;
  g_variant_get(answer, "(b)", &owned);
  g_variant_unref(answer);
  return owned;
}

GdkPixbuf* to_pixbuf(const RgbaImage& image) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                     static_cast<int>(image.height));
  if (!pixbuf) return nullptr;
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Pixbuf rows may be padded beyond width*4 bytes, so each row is copied on its own to its
  // rowstride offset; a 3-pixel-wide image copies 12 bytes per row.
  for (std::uint32_t row = 0; row < image.height; ++row) {
    std::memcpy(pixels + std::size_t{row} * stride,
                image.pixels.data() + std::size_t{row} * image.width * 4,
                std::size_t{image.width} * 4);
  }
  return pixbuf;
}

TrayIconEvent::Button button_of(guint button) {
  // GDK numbers the buttons 1 left, 2 middle and 3 right; any other number is reported as Left.
  if (button == 2) return TrayIconEvent::Button::Middle;
  if (button == 3) return TrayIconEvent::Button::Right;
  return TrayIconEvent::Button::Left;
}

// One icon with its menu; kept until the process ends.
struct Icon {
  TrayIconSpec spec;
  App* app;
  GtkWidget* menu = nullptr;
};

GtkWidget* build_menu(Icon& icon) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : icon.spec.menu) {
    if (entry.separator()) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    // GLib frees the copied id together with the item. One handler serves every item by reading
    // that id back from the chosen widget.
    g_object_set_data_full(G_OBJECT(item), "tovalin-id", g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                       auto* owner = static_cast<Icon*>(data);
                       const char* id = static_cast<const char*>(
                           g_object_get_data(G_OBJECT(chosen), "tovalin-id"));
                       // When no menu callback is set, a choice is dropped.
                       if (owner->spec.on_menu_event) owner->spec.on_menu_event(*owner->app, id);
                     }),
                     &icon);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  // A menu must have its items shown before either kind of icon can pop them up.
  gtk_widget_show_all(menu);
  return menu;
}

// GtkStatusIcon and gtk_menu_popup are deprecated in GTK 3; these macros silence the warnings up
// to the matching end.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
// An XEmbed tray icon: it reports presses and releases of every button, and shows the menu on
// a right click.
Status add_status_icon(Icon& icon, GdkPixbuf* pixbuf) {
  GtkStatusIcon* status = gtk_status_icon_new_from_pixbuf(pixbuf);
  if (!status) return fail("the tray icon cannot be made");
  gtk_status_icon_set_tooltip_text(status, icon.spec.tooltip.c_str());
  gtk_status_icon_set_title(status, icon.spec.tooltip.c_str());
  auto report = +[](GtkStatusIcon*, GdkEventButton* event, gpointer data) -> gboolean {
    // A triple click is not reported as such; each press within it still arrives as a plain press.
    if (event->type == GDK_3BUTTON_PRESS) return FALSE;
    auto* owner = static_cast<Icon*>(data);
    TrayIconEvent reported;
    // A double click adds an event after the second press. Two clicks are therefore reported as
    // Click Down, Click Up, Click Down, DoubleClick Down, Click Up.
    reported.kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick
                                                     : TrayIconEvent::Kind::Click;
    reported.button = button_of(event->button);
    reported.state = event->type == GDK_BUTTON_RELEASE ? TrayIconEvent::ButtonState::Up
                                                       : TrayIconEvent::ButtonState::Down;
    if (owner->spec.on_icon_event) owner->spec.on_icon_event(reported);
    return FALSE;  // the icon's own handling (the menu on a right click) goes on
  };
  g_signal_connect(status, "button-press-event", G_CALLBACK(report), &icon);
  g_signal_connect(status, "button-release-event", G_CALLBACK(report), &icon);
  g_signal_connect(status, "popup-menu",
                   G_CALLBACK(+[](GtkStatusIcon* clicked, guint button, guint time, gpointer data) {
                     auto* owner = static_cast<Icon*>(data);
                     // GTK places the menu beside the status icon given as its data; the button
                     // and time come from the signal.
                     gtk_menu_popup(GTK_MENU(owner->menu), nullptr, nullptr,
                                    gtk_status_icon_position_menu, clicked, button, time);
                   }),
                   &icon);
  gtk_status_icon_set_visible(status, TRUE);
  return {};
}
G_GNUC_END_IGNORE_DEPRECATIONS

// A StatusNotifierItem. Its host shows the icon and the menu and reports no clicks on the icon;
// the tooltip becomes the item's title, which hosts show on hovering.
Status add_indicator(Icon& icon, GdkPixbuf* pixbuf) {
  // The item names its image by file: it is written to the user's cache folder, anew each start.
  auto folder = std::filesystem::path(g_get_user_cache_dir()) / "quesselclone";
  // An error while making the folder is not checked here; the save below then fails and reports
  // the cause.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  auto file = folder / "tray-icon.png";
  GError* saved = nullptr;
  if (!gdk_pixbuf_save(pixbuf, file.c_str(), "png", &saved, nullptr)) {
    std::string cause = saved ? saved->message : "cannot write the image";
    if (saved) g_error_free(saved);
    return fail(fmt::format("the tray image cannot be stored: {}", cause));
  }
  // The configured identifier becomes the indicator's id, and the stored file becomes its icon.
  AppIndicator* indicator = app_indicator_new(icon.app->config().identifier.c_str(), file.c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return fail("the tray item cannot be made");
  app_indicator_set_icon_full(indicator, file.c_str(), icon.spec.tooltip.c_str());
  app_indicator_set_title(indicator, icon.spec.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(icon.menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

class GtkTray final : public Tray {
 public:
  explicit GtkTray(App& app) : app_(app) {}

  Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) override {
    // The lambda's reference to png holds because run_on_main waits for the main loop.
    return run_on_main([&]() -> Result<RgbaImage> {
      auto decoded = gtk::decode_png(png);
      if (!decoded) return fail(decoded.error());
      GdkPixbuf* pixbuf = *decoded;
      // An image without alpha gets an opaque alpha channel, so every result has 4 bytes per
      // pixel; the pixbuf without alpha is released.
      if (!gdk_pixbuf_get_has_alpha(pixbuf)) {
        GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
        g_object_unref(pixbuf);
        pixbuf = with_alpha;
      }
      RgbaImage image;
      image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
      image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
      int stride = gdk_pixbuf_get_rowstride(pixbuf);
      const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
      image.pixels.resize(std::size_t{image.width} * image.height * 4);
      // For example, a 2x2 image gives 16 bytes. Each row's 8 bytes are read from its rowstride
      // offset, which leaves out any padding.
      for (std::uint32_t row = 0; row < image.height; ++row) {
        std::memcpy(image.pixels.data() + std::size_t{row} * image.width * 4,
                    pixels + std::size_t{row} * stride, std::size_t{image.width} * 4);
      }
      g_object_unref(pixbuf);
      return image;
    });
  }

  Status add_icon(TrayIconSpec spec) override {
    // This is checked before the main thread is involved. A 2x2 image needs exactly 16 bytes, so
    // 15 or 17 bytes are refused.
    if (spec.image.width == 0 || spec.image.height == 0 ||
        spec.image.pixels.size() != std::size_t{spec.image.width} * spec.image.height * 4) {
      return fail("the tray image is not width x height RGBA pixels");
    }
    return run_on_main([&]() -> Status {
      // The Icon is kept on the heap in icons_ while the tray lives. That keeps valid the pointer
      // that menu items and icon signals receive.
      auto& icon =
          *icons_.emplace_back(std::make_unique<Icon>(Icon{std::move(spec), &app_, nullptr}));
      icon.menu = build_menu(icon);
      GdkPixbuf* pixbuf = to_pixbuf(icon.spec.image);
      if (!pixbuf) return fail("the tray image cannot be made");
      bool host = status_notifier_host_runs();
      log_debug(host ? "tray: a StatusNotifier host runs" : "tray: an XEmbed tray icon");
      // to_pixbuf's pixbuf is only borrowed by either adder, so it is released once the adder
      // returns.
      Status added = host ? add_indicator(icon, pixbuf) : add_status_icon(icon, pixbuf);
      g_object_unref(pixbuf);
      return added;
    });
  }

 private:
  App& app_;
  std::vector<std::unique_ptr<Icon>> icons_;
};

}  // namespace

std::shared_ptr<Tray> make_tray(App& app) { return std::make_shared<GtkTray>(app); }

}  // namespace tovalin::shell::gtk
