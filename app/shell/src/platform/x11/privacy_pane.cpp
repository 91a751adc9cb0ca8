#include "platform/privacy_pane.h"

namespace tovalin::platform {

// The desktop's default handler opens the settings address; on X11 access is granted whenever the
// display can be read, so this is reached only when it cannot.
OpenCommand privacy_pane_command() {
  return {"xdg-open",
          {"x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"}};
}

}  // namespace tovalin::platform
