/*
 * Implements the typed reads and error texts behind CommandArgs. Each required read goes through
 * value, which finds the key only when the arguments are a JSON object, then checks the JSON type
 * and wraps any mismatch in the invalid-args sentence naming key and command. The optional reads
 * treat a non-object argument set, a missing key or an explicit null as absent; any other value
 * goes to the required read, so a present value of the wrong type still fails.
 */
#include "main/command_args.h"

#include <fmt/format.h>

namespace tovalin {
namespace {

// Names a value's kind, and for scalars its content too: 5 gives "integer `5`", "abc" gives
// `string "abc"` with JSON quotes, while arrays give only "sequence" and every remaining kind
// reads as "map".
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::string:
      return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

}  // namespace

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string CommandArgs::invalid(std::string_view key, std::string_view cause) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, cause);
}

Result<const nlohmann::json*> CommandArgs::value(std::string_view key) const {
  if (args_.is_object()) {
    auto found = args_.find(key);
    if (found != args_.end()) return &*found;
  }
  // When the arguments are not an object, every key counts as missing. The cause repeats command
  // and key, so key "x" of "start_capture" reads "invalid args `x` for command `start_capture`:
  // command start_capture missing required key x".
  return fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  auto found = value(key);
  if (!found) return fail(found.error());
  if (!(*found)->is_string()) return fail(invalid(key, invalid_type(**found, "a string")));
  return (*found)->get<std::string>();
}

Result<double> CommandArgs::number(std::string_view key) const {
  auto found = value(key);
  if (!found) return fail(found.error());
  // is_number is true for signed, unsigned and float JSON numbers, so an integer 3 comes back as
  // 3.0.
  if (!(*found)->is_number()) return fail(invalid(key, invalid_type(**found, "f64")));
  return (*found)->get<double>();
}

Result<std::optional<double>> CommandArgs::optional_number(std::string_view key) const {
  // The key is found before number runs, so number's own missing-key error can only come from a
  // key that is present.
  if (!args_.is_object() || !args_.contains(key) || args_.at(key).is_null()) return std::nullopt;
  auto present = number(key);
  if (!present) return fail(present.error());
  return *present;
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  if (!args_.is_object() || !args_.contains(key) || args_.at(key).is_null()) return std::nullopt;
  auto present = text(key);
  if (!present) return fail(present.error());
  return *present;
}

}  // namespace tovalin
