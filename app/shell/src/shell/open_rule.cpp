/*
 * Decides whether the open command may take an address, using a fixed list of schemes and the
 * character that follows the scheme.
 */
#include "shell/open_rule.h"

#include <array>
#include <cctype>

namespace tovalin::shell {

bool may_open(std::string_view address) {
  static constexpr std::array<std::string_view, 4> schemes{"mailto:", "tel:", "http://",
                                                           "https://"};
  for (auto scheme : schemes) {
    if (address.size() > scheme.size() && address.substr(0, scheme.size()) == scheme) {
      unsigned char next = static_cast<unsigned char>(address[scheme.size()]);
      return std::isalnum(next) || next == '_';
    }
  }
  return false;
}

}  // namespace tovalin::shell
