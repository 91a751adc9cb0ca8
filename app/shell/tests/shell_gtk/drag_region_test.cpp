/*
 * Checks on a real GTK window holding a WebKit view that a press and drag inside an element marked
 * data-drag-region moves the window, while a press on a button inside that region does not. The
 * Fixture builds the undecorated window, turns on drag regions, loads a one-bar page and shows the
 * window at a known place. The test waits for the load, then moves the real pointer with xdotool
 * and pumps the main loop after each step, so that the events are handled before the window's
 * origin is read and compared.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "shell/gtk/drag_region.h"
#include "shell_gtk/main_loop.h"

namespace tovalin::shell::gtk {
namespace {

using testing::pump_for;
using testing::pump_until;

// A view that keeps nothing on disk, so that the test leaves no cache or storage folder behind.
WebKitWebView* ephemeral_view() {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_object_unref(context);
  return view;
}

struct Fixture {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  WebKitWebView* view = ephemeral_view();
  bool loaded = false;

  Fixture() {
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_default_size(window, 200, 52);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    enable_drag_regions(window, view);
    // The fixture is handed to the C callback as user data, so it must stay where it is; the
    // destructor destroys the window, and the view inside it, before the fixture itself goes.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       if (event == WEBKIT_LOAD_FINISHED)
                         static_cast<Fixture*>(self)->loaded = true;
                     }),
                     this);
    // The bar is 52 px tall, the same as the window's default height, and with no body margin the
    // button spans x 150 to 190 and y 0 to 40 inside the window.
    webkit_web_view_load_html(
        view,
        "<body style='margin:0'><div data-drag-region style='height:52px;background:#333'>"
        "<button style='margin-left:150px;width:40px;height:40px'>x</button></div></body>",
        nullptr);
    // This is the origin that the first assertion of the test expects, (500, 300).
    gtk_window_move(window, 500, 300);
    gtk_widget_show_all(GTK_WIDGET(window));
  }
  ~Fixture() { gtk_widget_destroy(GTK_WIDGET(window)); }

  std::pair<int, int> position() {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
    return {x, y};
  }
};

TEST(DragRegions, DraggingTheMarkedRegionMovesTheWindowButNotFromAButton) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Fixture page;
  ASSERT_TRUE(pump_until([&] { return page.loaded; }, std::chrono::seconds(20)));
  // Gives the window time to be mapped and placed before its origin is read.
  pump_for(std::chrono::milliseconds(300));
  ASSERT_EQ(page.position(), std::make_pair(500, 300));

  // Presses at (20, 20) inside the window, which is in the bar and left of the button, then moves
  // in two steps by (100, 80) in total, so the window must end at (500 + 100, 300 + 80) = (600,
  // 380).
  testing::xdotool("mousemove 520 320 mousedown 1");
  pump_for(std::chrono::milliseconds(300));
  testing::xdotool("mousemove 570 360");
  pump_for(std::chrono::milliseconds(150));
  testing::xdotool("mousemove 620 400");
  pump_for(std::chrono::milliseconds(300));
  testing::xdotool("mouseup 1");
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(page.position(), std::make_pair(600, 380));

  auto [x, y] = page.position();
  // (x + 165, y + 20) falls inside the button, and the later move by (100, 100) must leave the
  // window where it was.
  testing::xdotool("mousemove " + std::to_string(x + 165) + " " + std::to_string(y + 20) +
                   " mousedown 1");
  pump_for(std::chrono::milliseconds(300));
  testing::xdotool("mousemove " + std::to_string(x + 265) + " " + std::to_string(y + 120));
  pump_for(std::chrono::milliseconds(300));
  testing::xdotool("mouseup 1");
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(page.position(), std::make_pair(x, y)) << "a press on the button stays a click";
}

}  // namespace
}  // namespace tovalin::shell::gtk
