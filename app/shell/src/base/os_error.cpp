/*
 * Formats errno values as the generic-category message, followed by the number in parentheses.
 */
#include "base/os_error.h"

#include <system_error>

#include <fmt/format.h>

namespace tovalin {

std::string os_error_text(int error) {
  return fmt::format("{} (os error {})", os_error_description(error), error);
}

std::string os_error_description(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace tovalin
