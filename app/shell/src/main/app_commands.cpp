/*
 * Registers three main-thread commands that answer the page with the app's version, the window's
 * scale factor and the recording's start time.
 */
#include "main/commands.h"

namespace tovalin {

std::vector<CommandSpec> app_commands() {
  return {
      {"get_app_version", RunsOn::MainThread,
       [](const CommandArgs&, CommandContext& context) -> shell::Reply {
         return context.app.config().version.text;
       }},
      {"get_scale_factor", RunsOn::MainThread,
       [](const CommandArgs&, CommandContext& context) -> shell::Reply {
         // With no window, or a factor that cannot be read, the answer is 1.0.
         if (!context.window) return 1.0;
         return context.window->scale_factor().value_or(1.0);
       }},
      {"recording_started_at", RunsOn::MainThread,
       [](const CommandArgs&, CommandContext& context) -> shell::Reply {
         auto start = context.services.state.recording_start_ms();
         // With no recording running, the answer is JSON null.
         return start ? nlohmann::json(*start) : nlohmann::json(nullptr);
       }},
  };
}

}  // namespace tovalin
