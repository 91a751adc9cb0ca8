/*
 * A two-argument dispatch over the shared table: a main-thread body runs before it returns, and
 * every task goes to the runtime's plain spawn with no per-page bound. A body's exception is not
 * turned into a reply here, and the services in the context come from the app state's
 * try_get<AppState>().
 */
#include <algorithm>

#include "main/commands.h"

namespace tovalin {
namespace {

void run_body(const CommandSpec& spec, shell::Invoke& call, shell::App& app) {
  CommandContext context{app, call.window, app.state().try_get<AppState>()};
  CommandArgs args(spec.name, call.args);
  call.respond(spec.body(args, context));
}

}  // namespace

bool dispatch_command(shell::Invoke&& call, shell::App& app) {
  const auto& table = command_table();
  auto spec = std::find_if(table.begin(), table.end(),
                           [&](const CommandSpec& entry) { return entry.name == call.command; });
  if (spec == table.end()) return false;
  if (spec->runs_on == RunsOn::MainThread) {
    run_body(*spec, call, app);
  } else {
    app.runtime().spawn(
        [spec = &*spec, call = std::move(call), &app]() mutable { run_body(*spec, call, app); });
  }
  return true;
}

}  // namespace tovalin
