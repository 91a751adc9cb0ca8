#include "main/startup.h"

#include <cstdio>
#include <cstdlib>

#include "main/commands.h"
#include "shell/builder.h"
#include "shell/services.h"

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

void main() {
  auto builder = shell::default_builder();
  builder->plugin(shell::make_notification_service())
      .plugin(shell::make_clipboard_service())
      .plugin(shell::make_dialog_service())
      .plugin(shell::make_shell_open_service())
      .plugin(shell::make_file_access_service())
      .plugin(shell::make_process_service());
  builder->setup(setup_app)
      .invoke_handler([](shell::Invoke&& call, shell::App& app) {
        return dispatch_command(std::move(call), app);
      })
      .on_window_event(on_main_window_event);

  shell::Context context = build_context_on_thread(generate_context);

  auto app = builder->build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "error while building the application: %s\n", app.error().c_str());
    std::_Exit(101);
  }
  (*app)->run(on_run_event);  // never returns
}

}  // namespace tovalin
