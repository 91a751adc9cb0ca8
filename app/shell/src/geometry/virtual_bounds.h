#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "shell/app.h"
#include "shell/geometry_types.h"

namespace tovalin::geometry {

// The rectangle that encloses every monitor, in desktop pixels.
struct VirtualBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const VirtualBounds&) const = default;
};

// Absent when the monitors enclose no area (an empty list).
std::optional<VirtualBounds> enclose_monitors(std::span<const shell::Monitor> monitors);

// The virtual bounds of the shell's monitor list (the same for every window); absent when the
// list cannot be read or encloses no area.
std::optional<VirtualBounds> virtual_bounds(shell::App& app);

}  // namespace tovalin::geometry
