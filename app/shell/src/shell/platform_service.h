#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/invoke.h"

namespace tovalin::shell {

class App;

// A platform service registered with the application builder (notifications, clipboard, ...).
// Services are initialised in registration order when the application is built; the interface a
// service gives the program's code is made with it (shell/services.h) and handed over by main.cpp.
class PlatformService {
 public:
  virtual ~PlatformService() = default;
  // The group of its page commands: "plugin:{name}|{command}".
  virtual std::string_view name() const = 0;
  // `config` is the service's section of the application configuration, or null.
  virtual Status init(App& app, const nlohmann::json& config) = 0;
  // Handles one page command that the permission sets admitted; false when the command is unknown.
  virtual bool handle(std::string_view command, Invoke& call) = 0;
};

}  // namespace tovalin::shell
