#pragma once

#include <memory>

#include "shell/app.h"
#include "shell/tray.h"

namespace tovalin::shell::gtk {

// The tray: a StatusNotifierItem (libayatana-appindicator) where a StatusNotifier host watches
// the session bus, else an XEmbed tray icon, which a system-tray manager shows when one runs.
std::shared_ptr<Tray> make_tray(App& app);

}  // namespace tovalin::shell::gtk
