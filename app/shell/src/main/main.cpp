// The entry point: builds the program's services from the system's implementations, assembles the
// application on the window shell and hands it the main thread.
#include <cstdio>
#include <cstdlib>

#include "main/commands.h"
#include "main/startup.h"
#include "platform/linux/desktop.h"
#include "platform/linux/secret_service_store.h"
#include "platform/x11/screen_capture_x11.h"
#include "shell/builder.h"
#include "shell/services.h"
#include "updater/updater_service.h"

namespace tovalin {

void main() {
  // Everything here lives until the process ends: the event loop below never returns.
  auto shortcuts = shell::make_global_shortcut_service();
  auto notifications = shell::make_notification_service();
  auto clipboard = shell::make_clipboard_service();
  // The screen stands in for the system's capture facility; setup asks it for access.
  auto screen = platform::x11::make_screen_capture();
  auto devices = platform::linux_os::make_capture_devices();
  auto launcher = platform::linux_os::make_process_launcher();
  auto credentials = platform::linux_os::make_secret_service_store();
  AppState state;
  capture::ActiveRecording recording;
  const Services services{*screen,
                          *devices,
                          *launcher,
                          *credentials,
                          *notifications.interface,
                          *clipboard.interface,
                          *shortcuts.interface,
                          state,
                          recording};

  auto builder = shell::default_builder();
  builder->plugin(std::move(shortcuts.service))
      .plugin(std::move(notifications.service))
      .plugin(std::move(clipboard.service))
      .plugin(shell::make_dialog_service())
      .plugin(shell::make_shell_open_service())
      .plugin(shell::make_file_access_service())
      .plugin(updater::make_updater_service(shell::installed_program_path()))
      .plugin(shell::make_process_service());
  builder->setup([&services](shell::App& app) { return setup_app(app, services); })
      .invoke_handler([&services](shell::Invoke&& call, shell::App& app) {
        return dispatch_command(std::move(call), app, services);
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
  tovalin::main();
}
