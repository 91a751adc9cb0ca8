#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/result.h"
#include "shell/app_config.h"
#include "shell/geometry_types.h"
#include "shell/task_runtime.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace tovalin::shell {

// The application handle: windows by label, events to every page, the monitors, the resource
// directory, the tray and the async runtime. Every call is safe from any thread.
class App {
 public:
  virtual ~App() = default;

  // The window with this label, or null when there is none (never created, or closed).
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;

  // Sends `event` with `payload` (members in the order given) to every page that listens to it.
  virtual Status emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  virtual Result<std::vector<Monitor>> available_monitors() = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;

  // The folder of the application's bundled resources (it holds `binaries/`).
  virtual Result<std::filesystem::path> resource_dir() = 0;

  virtual const AppConfig& config() const = 0;

  // Ends the event loop; the process then ends with `code`.
  virtual void exit(int code) = 0;
  // Ends the event loop and starts the program again.
  virtual void restart() = 0;

  virtual TaskRuntime& runtime() = 0;
  virtual Tray& tray() = 0;
  virtual const Clock& clock() = 0;
};

}  // namespace tovalin::shell
