/*
 * Converts desktop geometry into the JSON objects the window queries answer with: a monitor nests
 * its position and size objects, an absent monitor becomes null, and a monitor list becomes an
 * array.
 */
#include "shell/geometry_types.h"

#include <algorithm>

namespace tovalin::shell {

using nlohmann::json;

PhysicalSize size_of(const DesktopRect& rect) {
  // A negative extent is clamped to 0 before the unsigned cast, so a width of -5 gives 0 rather
  // than a huge value.
  return {static_cast<std::uint32_t>(std::max(rect.w, 0)),
          static_cast<std::uint32_t>(std::max(rect.h, 0))};
}

json to_json(const PhysicalPosition& position) { return {{"x", position.x}, {"y", position.y}}; }

json to_json(const PhysicalSize& size) { return {{"width", size.width}, {"height", size.height}}; }

json to_json(const Monitor& monitor) {
  return {{"name", monitor.name},
          {"position", to_json(monitor.position)},
          {"size", to_json(monitor.size)},
          {"scaleFactor", monitor.scale_factor}};
}

json to_json(const std::optional<Monitor>& monitor) {
  return monitor ? to_json(*monitor) : json(nullptr);
}

json to_json(const std::vector<Monitor>& monitors) {
  json list = json::array();
  for (const auto& monitor : monitors) list.push_back(to_json(monitor));
  return list;
}

}  // namespace tovalin::shell
