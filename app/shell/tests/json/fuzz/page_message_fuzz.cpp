// Arbitrary bodies through the bridge's reading of a page's message. Besides not crashing, hanging
// or leaking, a message that reads must survive what the shell does with its arguments: copies,
// their text (answers and events carry it), that text read back, comparison and destruction.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/page_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto call = tovalin::shell::decode_page_message(text);
  if (!call) {
    if (!call.error().starts_with("invalid command call: ")) std::abort();
    return 0;
  }
  if (!call->args.is_object()) std::abort();
  const nlohmann::json copy = call->args;
  const nlohmann::ordered_json ordered = copy;
  auto again = nlohmann::json::parse(
      ordered.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), nullptr, false);
  if (again.is_discarded() || again.size() != copy.size()) std::abort();
  return 0;
}
