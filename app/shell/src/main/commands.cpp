/*
 * Looks a page command up by name and runs its body at once on the calling thread or as a task on
 * the app runtime; run_body answers each call it runs once, turning exceptions into error replies.
 * The table is built once from the subsystem lists, and lookup is a linear scan, so the first
 * entry with a matching name wins.
 */
#include "main/commands.h"

#include <algorithm>
#include <exception>
#include <string>

#include <fmt/format.h>

namespace tovalin {

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = [] {
    std::vector<CommandSpec> all;
    for (auto&& list : {app_commands(), capture_commands(), settings_commands(), hotkey_commands(),
                        service_commands()}) {
      all.insert(all.end(), list.begin(), list.end());
    }
    return all;
  }();
  return table;
}

namespace {

void run_body(const CommandSpec& spec, shell::Invoke& call, shell::App& app,
              const Services& services) {
  CommandContext context{app, call.window, services};
  CommandArgs args(spec.name, call.args);
  // A throwing body still answers its call: the exception's text, or for a non-standard exception
  // "command {name} failed", becomes the error reply.
  try {
    call.respond(spec.body(args, context));
  } catch (const std::exception& error) {
    call.respond(fail(error.what()));
  } catch (...) {
    call.respond(fail(fmt::format("command {} failed", spec.name)));
  }
}

}  // namespace

bool dispatch_command(shell::Invoke&& call, shell::App& app, const Services& services) {
  return dispatch_with(command_table(), std::move(call), app, services);
}

bool dispatch_with(std::span<const CommandSpec> table, shell::Invoke&& call, shell::App& app,
                   const Services& services) {
  auto spec = std::find_if(table.begin(), table.end(),
                           [&](const CommandSpec& entry) { return entry.name == call.command; });
  if (spec == table.end()) return false;
  if (spec->runs_on == RunsOn::MainThread) {
    run_body(*spec, call, app, services);
    return true;
  }
  // The caller is read before the call is moved into the task, which takes over the invocation.
  const std::string page = call.caller();
  // The task keeps a pointer into the table and references to app and services, so all three must
  // outlive it.
  auto task = [spec = &*spec, call = std::move(call), &app, &services]() mutable {
    run_body(*spec, call, app, services);
  };
  if (spec->within_page_bound) {
    app.runtime().spawn_for(page, std::move(task));
  } else {
    app.runtime().spawn(std::move(task));
  }
  return true;
}

}  // namespace tovalin
