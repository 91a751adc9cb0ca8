#include "capture/device_listing.h"
#include "main/commands.h"

namespace tovalin {

std::vector<CommandSpec> capture_commands() {
  return {
      {"list_audio_devices", RunsOn::MainThread,
       [](const CommandArgs&, CommandContext& context) -> shell::Reply {
         auto devices = capture::list_audio_devices_inner(context.app);
         if (!devices) return fail(devices.error());
         return nlohmann::json(*devices);
       }},
  };
}

}  // namespace tovalin
