#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "json/record.h"

namespace tovalin::json {

// The value's compact JSON text; bytes that are not UTF-8 become U+FFFD.
std::string compact_text(const nlohmann::json& value);

// A record read from a JSON value that arrived without its own text (a command argument), by the
// same rules as from text. The message has no position: there is no text the sender wrote.
template <Described T>
Result<T> read_from_value(const nlohmann::json& value) {
  auto record = read<T>(compact_text(value));
  if (!record) return fail(std::move(record.error().what));
  return std::move(*record);
}

}  // namespace tovalin::json
