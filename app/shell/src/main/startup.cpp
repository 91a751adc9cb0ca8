#include "main/startup.h"

namespace tovalin {

void show_main_window(shell::App& app) {
  auto window = app.get_window("main");
  if (!window) return;
  // Each request's failure is ignored and the next one is still sent.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void on_main_window_event(shell::Window& window, shell::WindowEvent& event) {
  if (window.label() != "main" || event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  event.prevent_close();
  (void)window.hide();  // a failed hide is ignored
}

void on_run_event(shell::App& app, const shell::RunEvent& event) {
  if (event.kind == shell::RunEvent::Kind::Reopen) show_main_window(app);
}

}  // namespace tovalin
