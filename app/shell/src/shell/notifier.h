#pragma once

#include <string_view>

#include "base/result.h"

namespace tovalin::shell {

// Desktop notifications with a title and a body, given to the program by the entry point; callers
// ignore its failures unless they say otherwise.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Status notify(std::string_view title, std::string_view body) = 0;
};

}  // namespace tovalin::shell
