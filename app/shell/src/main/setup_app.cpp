#include "main/app_state.h"
#include "main/startup.h"

namespace tovalin {

Status setup_app(shell::App& app) {
  app.state().manage(std::make_shared<AppState>());
  return {};
}

}  // namespace tovalin
