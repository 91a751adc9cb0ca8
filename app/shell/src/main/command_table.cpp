/*
 * Builds the full command list once, on first use, by joining each subsystem's list in a fixed
 * order, and returns that same vector afterwards.
 */
#include "main/commands.h"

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

}  // namespace tovalin
