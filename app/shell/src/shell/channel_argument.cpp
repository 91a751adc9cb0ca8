/*
 * Extracts a channel id from an argument written as "__CHANNEL__:<digits>". It fails when the key
 * is absent or not a string, when the prefix is missing, or when anything other than an unsigned
 * decimal follows the prefix.
 */
#include <charconv>

#include <fmt/format.h>

#include "shell/invoke.h"

namespace tovalin::shell {

Result<std::uint64_t> channel_argument(const nlohmann::json& args, std::string_view key) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  auto found = args.find(key);
  auto refused = [&] { return fail(fmt::format("missing or invalid channel `{}`", key)); };
  if (found == args.end() || !found->is_string()) return refused();
  const auto& text = found->get_ref<const std::string&>();
  if (!text.starts_with(prefix)) return refused();
  std::uint64_t id = 0;
  const char* first = text.data() + prefix.size();
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(first, last, id);
  // end != last rejects trailing characters: "__CHANNEL__:42x" fails, while "__CHANNEL__:42"
  // yields 42.
  if (first == last || error != std::errc() || end != last) return refused();
  return id;
}

}  // namespace tovalin::shell
