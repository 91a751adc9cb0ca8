/*
 * Provides the "load_settings" and "save_settings" commands, both run on the main thread. Loading
 * answers the stored settings as JSON. Saving converts the "settings" argument and stores it.
 */
#include "main/commands.h"
#include "settings/settings.h"

namespace tovalin {

std::vector<CommandSpec> settings_commands() {
  return {
      {"load_settings", RunsOn::MainThread,
       [](const CommandArgs&, CommandContext& context) -> shell::Reply {
         return settings_to_json(load_settings_inner(context.services.credentials));
       }},
      {"save_settings", RunsOn::MainThread,
       [](const CommandArgs& args, CommandContext& context) -> shell::Reply {
         auto value = args.value("settings");
         if (!value) return fail(value.error());
         auto settings = settings_from_value(**value);
         // A value that does not convert is reported through args.invalid, naming the "settings"
         // argument.
         if (!settings) return fail(args.invalid("settings", settings.error()));
         if (auto saved = save_settings(context.services.credentials, std::move(*settings));
             !saved) {
           return fail(saved.error());
         }
         // A null reply means the settings were saved.
         return nullptr;
       }},
  };
}

}  // namespace tovalin
