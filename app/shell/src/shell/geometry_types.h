#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/desktop_rect.h"

namespace tovalin::shell {

// Desktop pixels: physical pixels in the coordinate space that spans every monitor.
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

// A rectangle's size as a window takes it; a negative extent counts as 0.
PhysicalSize size_of(const DesktopRect& rect);

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

// The JSON forms in which the window queries answer.
nlohmann::json to_json(const PhysicalPosition& position);
nlohmann::json to_json(const PhysicalSize& size);
nlohmann::json to_json(const Monitor& monitor);
nlohmann::json to_json(const std::optional<Monitor>& monitor);  // null when none
nlohmann::json to_json(const std::vector<Monitor>& monitors);

}  // namespace tovalin::shell
