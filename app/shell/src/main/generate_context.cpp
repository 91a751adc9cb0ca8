/*
 * Builds the app context only from resources compiled into the binary: the app configuration, one
 * capability set per embedded file under /capabilities/, the permissions resolved from all of
 * them, the asset table and the 32x32 window icon. A missing resource or any parse or resolve
 * failure throws std::runtime_error carrying the error text, so a partly filled context is never
 * returned.
 */
#include <stdexcept>
#include <string>

#include "main/startup.h"
#include "shell/embedded_assets.h"
#include "shell/embedded_file.h"

namespace tovalin {
namespace {

std::string_view resource_text(std::string_view path) {
  const auto* file = shell::find_embedded(shell::embedded_resources_table(), path);
  if (!file) throw std::runtime_error("missing built-in resource " + std::string(path));
  // The view borrows the embedded bytes without copying; resource_bytes makes the owned copy.
  return {reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size()};
}

shell::Bytes resource_bytes(std::string_view path) {
  auto text = resource_text(path);
  return {text.begin(), text.end()};
}

template <class T>
T or_throw(Result<T> result) {
  // Unwraps a Result, turning its error text into an exception so each step above can stay one
  // expression.
  if (!result) throw std::runtime_error(result.error());
  return std::move(*result);
}

}  // namespace

shell::Context generate_context() {
  shell::Context context;
  context.config = or_throw(shell::parse_app_config(resource_text("/tovalin.conf.json")));
  std::vector<shell::Capability> sets;
  for (const auto& file : shell::embedded_resources_table()) {
    // Capability sets are collected in the order of the embedded table and resolved together after
    // the loop.
    if (file.path.starts_with("/capabilities/")) {
      sets.push_back(or_throw(shell::parse_capability(
          {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()})));
    }
  }
  context.permissions = or_throw(shell::PermissionSets::resolve(sets));
  context.assets = std::make_shared<shell::EmbeddedAssets>(shell::embedded_assets_table());
  context.default_window_icon_png = resource_bytes("/icons/32x32.png");
  return context;
}

}  // namespace tovalin
