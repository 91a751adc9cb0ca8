#pragma once

#include <memory>

#include "shell/app_config.h"
#include "shell/page_store.h"
#include "shell/permissions.h"

namespace tovalin::shell {

// Everything the shell needs to create the application: built once before the event loop starts.
struct Context {
  AppConfig config;
  PermissionSets permissions;
  std::shared_ptr<const PageStore> assets;
  Bytes default_window_icon_png;  // 32 x 32 RGBA
};

}  // namespace tovalin::shell
