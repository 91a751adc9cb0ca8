#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "main/command_args.h"
#include "main/services.h"
#include "shell/app.h"
#include "shell/invoke.h"

namespace tovalin {

// What a command body gets besides its arguments.
struct CommandContext {
  shell::App& app;
  std::shared_ptr<shell::Window> window;  // the window whose page made the call
  const Services& services;
};

enum class RunsOn { MainThread, Task };

// A body decodes its arguments (in table order, first failure answered) and runs; it answers with
// the JSON value of its result or with an error text.
using CommandBody = std::function<shell::Reply(const CommandArgs&, CommandContext&)>;

struct CommandSpec {
  std::string_view name;
  RunsOn runs_on;
  CommandBody body;
  // A task counts against what its page may hold at once (the runtime's bound), unless its body
  // never waits: it does its step and hands any longer work on, so no page's calls hold it up.
  bool within_page_bound = true;
};

// Each subsystem lists its own commands.
std::vector<CommandSpec> app_commands();  // get_app_version, get_scale_factor, recording_started_at
std::vector<CommandSpec> settings_commands();  // load_settings, save_settings
std::vector<CommandSpec> hotkey_commands();    // register_hotkey, validate_hotkey
std::vector<CommandSpec> capture_commands();   // list_audio_devices and the capture commands
std::vector<CommandSpec> service_commands();   // the six upload-service commands

// Every command the pages can call.
const std::vector<CommandSpec>& command_table();

// The one entry for page commands: runs a main-thread body before it returns, moves a task body to
// the async runtime, within the calling page's bound unless the command is outside it. False when
// the name is none of the table's (the shell then answers "Command {} not found").
bool dispatch_command(shell::Invoke&& call, shell::App& app, const Services& services);
// The same over another table.
bool dispatch_with(std::span<const CommandSpec> table, shell::Invoke&& call, shell::App& app,
                   const Services& services);

}  // namespace tovalin
