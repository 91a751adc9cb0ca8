#include "main/commands.h"
#include "main/hotkeys.h"

namespace tovalin {

std::vector<CommandSpec> hotkey_commands() {
  return {
      {"register_hotkey", RunsOn::MainThread,
       [](const CommandArgs& args, CommandContext& context) -> shell::Reply {
         auto hotkey = args.text("hotkey");
         if (!hotkey) return fail(hotkey.error());
         auto screenshot = args.optional_text("screenshotHotkey");
         if (!screenshot) return fail(screenshot.error());
         if (auto done = register_hotkey(context.app, context.services, *hotkey, *screenshot);
             !done) {
           return fail(done.error());
         }
         return nullptr;
       }},
      {"validate_hotkey", RunsOn::MainThread,
       [](const CommandArgs& args, CommandContext&) -> shell::Reply {
         auto hotkey = args.text("hotkey");
         if (!hotkey) return fail(hotkey.error());
         auto valid = validate_hotkey_inner(*hotkey);
         if (!valid) return fail(valid.error());
         return *valid;
       }},
  };
}

}  // namespace tovalin
