#include "shell/page_message.h"

#include <fmt/format.h>

#include "json/reader.h"

namespace tovalin::shell {

using nlohmann::json;

Result<Invoke> decode_page_message(std::string_view json_text) {
  // The strict reader sees the text first and refuses nesting past its limit where it starts (its
  // own recursion ends there), so no value built below is deeper than copying, dumping or
  // comparing it can recurse through on any thread's stack.
  tovalin::json::Reader reader(json_text);
  auto well_formed = reader.skip();
  if (well_formed) well_formed = reader.end();
  if (!well_formed) {
    return fail(fmt::format("invalid command call: {}", well_formed.error().message()));
  }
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
    call.args = std::move(*args);
  }
  return call;
}

}  // namespace tovalin::shell
