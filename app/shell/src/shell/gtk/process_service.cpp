#include "shell/app.h"
#include "shell/gtk/command_line.h"
#include "shell/services.h"

namespace tovalin::shell {
namespace {

// Ending the program ("exit" with {code}) and starting it again ("restart").
class ProcessService final : public PlatformService {
 public:
  std::string_view name() const override { return "process"; }
  Status init(App& app, const nlohmann::json&) override {
    app_ = &app;
    return {};
  }

  bool handle(std::string_view command, Invoke& call) override {
    if (command == "exit") {
      int code = call.args.value("code", 0);
      call.respond(nlohmann::json(nullptr));
      app_->exit(code);
      return true;
    }
    if (command == "restart") {
      // A program file that cannot be started is reported to the page while it still runs.
      if (auto ready = gtk::can_relaunch(); !ready) {
        call.respond(fail(ready.error()));
        return true;
      }
      call.respond(nlohmann::json(nullptr));
      app_->restart();
      return true;
    }
    return false;
  }

 private:
  App* app_ = nullptr;
};

}  // namespace

std::unique_ptr<PlatformService> make_process_service() {
  return std::make_unique<ProcessService>();
}

}  // namespace tovalin::shell
