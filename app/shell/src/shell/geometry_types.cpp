#include "shell/geometry_types.h"

namespace tovalin::shell {

using nlohmann::json;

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
