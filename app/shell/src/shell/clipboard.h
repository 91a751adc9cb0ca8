#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tovalin::shell {

// Clipboard text, given to the program by the entry point.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual Status write_text(std::string_view text) = 0;
  virtual Result<std::string> read_text() = 0;
};

}  // namespace tovalin::shell
