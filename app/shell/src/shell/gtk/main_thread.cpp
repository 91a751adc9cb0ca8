#include "shell/gtk/main_thread.h"

#include <glib.h>

#include <thread>

namespace tovalin::shell::gtk {
namespace {

// The thread that starts the program is the one that runs the GTK main loop.
const std::thread::id main_thread_id = std::this_thread::get_id();

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void post_to_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tovalin::shell::gtk
