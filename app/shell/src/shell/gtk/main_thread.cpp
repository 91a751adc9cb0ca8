#include "shell/gtk/main_thread.h"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <thread>

namespace tovalin::shell::gtk {
namespace {

// The thread that starts the program is the one that runs the GTK main loop.
const std::thread::id main_thread_id = std::this_thread::get_id();

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void post_to_main(std::function<void()> task) {
  // An idle source always runs on the thread that iterates the default context; a plain
  // g_main_context_invoke would run the task on the caller when nobody owns the context.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (const std::exception& error) {
          std::fprintf(stderr, "[shell] error: a main-loop task failed: %s\n", error.what());
        } catch (...) {
          std::fprintf(stderr, "[shell] error: a main-loop task failed\n");
        }
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace tovalin::shell::gtk
