#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tovalin {

// A command's named arguments, decoded one by one in the command table's order. Every failure
// reads "invalid args `{key}` for command `{command}`: {cause}".
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args)
      : command_(command), args_(args) {}

  Result<std::string> text(std::string_view key) const;
  // Any JSON number, used as a 64-bit float.
  Result<double> number(std::string_view key) const;
  // Missing or null: absent. Any other type than a number fails.
  Result<std::optional<double>> optional_number(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  // The raw value of a required argument, for records that decode themselves.
  Result<const nlohmann::json*> value(std::string_view key) const;

  // The invalid-args text for `key` with `cause`, for decoders of records.
  std::string invalid(std::string_view key, std::string_view cause) const;

  const std::string& command() const { return command_; }

 private:
  std::string command_;
  const nlohmann::json& args_;
};

// The JSON reader's description of a value that has the wrong type:
// "invalid type: integer `5`, expected a string".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

}  // namespace tovalin
