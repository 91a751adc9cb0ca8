// The entry point: assembles the application on the window shell and hands it the main thread.
#include <cstdio>
#include <cstdlib>

#include "main/commands.h"
#include "main/startup.h"
#include "platform/x11/screen_capture_x11.h"
#include "platform/x11/secret_service_store.h"
#include "shell/builder.h"
#include "shell/services.h"
#include "updater/updater_service.h"

namespace tovalin {

void main() {
  auto builder = shell::default_builder();
  builder->plugin(shell::make_global_shortcut_service())
      .plugin(shell::make_notification_service())
      .plugin(shell::make_clipboard_service())
      .plugin(shell::make_dialog_service())
      .plugin(shell::make_shell_open_service())
      .plugin(shell::make_file_access_service())
      .plugin(updater::make_updater_service(shell::installed_program_path()))
      .plugin(shell::make_process_service());
  builder
      ->setup([](shell::App& app) {
        // The screen stands in for the system's capture facility; setup asks it for access.
        app.state().manage(platform::x11::make_screen_capture());
        return setup_app(app);
      })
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

int main(int argc, char** argv) {
  tovalin::shell::remember_command_line(argc, argv);
  tovalin::platform::set_credential_store(tovalin::platform::make_secret_service_store());
  tovalin::main();
}
