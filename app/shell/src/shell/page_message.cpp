#include "shell/page_message.h"

namespace tovalin::shell {

using nlohmann::json;

Result<Invoke> decode_page_message(std::string_view json_text) {
  json message = json::parse(json_text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    return fail("invalid command call: expected an object with `cmd` and `args`");
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return fail("invalid command call: `cmd` must be a command name");
  }
  Invoke call;
  call.command = cmd->get<std::string>();
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return fail("invalid command call: `args` must be an object");
    call.args = *args;
  }
  return call;
}

}  // namespace tovalin::shell
