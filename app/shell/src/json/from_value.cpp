/*
 * Serializes a value compactly, replacing invalid UTF-8 instead of throwing.
 */
#include "json/from_value.h"

namespace tovalin::json {

std::string compact_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tovalin::json
