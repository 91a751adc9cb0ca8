#pragma once

#include <functional>
#include <memory>

#include "base/result.h"
#include "shell/app.h"
#include "shell/context.h"
#include "shell/events.h"
#include "shell/invoke.h"
#include "shell/platform_service.h"

namespace tovalin::shell {

// Receives every program command call (names without "plugin:"); false when the name is unknown.
using InvokeHandler = std::function<bool(Invoke&&, App&)>;
using SetupHook = std::function<Status(App&)>;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
using RunEventHandler = std::function<void(App&, const RunEvent&)>;

// A built application, ready to run its event loop on the calling (main) thread.
class RunnableApp {
 public:
  virtual ~RunnableApp() = default;
  virtual App& handle() = 0;
  // Runs the event loop; when it ends, the process ends with the requested exit status.
  [[noreturn]] virtual void run(RunEventHandler on_run_event) = 0;
};

// Assembles the application. Platform services are initialised in the order they are added.
class Builder {
 public:
  virtual ~Builder() = default;
  virtual Builder& plugin(std::unique_ptr<PlatformService> service) = 0;
  virtual Builder& setup(SetupHook hook) = 0;
  virtual Builder& invoke_handler(InvokeHandler handler) = 0;
  virtual Builder& on_window_event(WindowEventHandler handler) = 0;
  virtual Result<std::unique_ptr<RunnableApp>> build(Context context) = 0;
};

// The builder of the desktop shell that this program is linked with.
std::unique_ptr<Builder> default_builder();

}  // namespace tovalin::shell
