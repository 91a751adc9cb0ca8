#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "shell/command_router.h"
#include "shell/page_message.h"
#include "shell/window.h"

namespace tovalin::shell::gtk {

// The name of the message handler through which a page posts its command calls.
inline constexpr const char* bridge_handler_name = "tovalin";

// Listens for the command calls of a view's page and hands them to `route`. `window` is looked
// up at every call, so that a closed window no longer receives answers; `from_store` says whether
// the page shown now came from the page store.
void connect_bridge(WebKitUserContentManager* manager, ViewId id,
                    std::function<std::shared_ptr<Window>()> window,
                    std::function<bool()> from_store, std::function<void(PageCall&&)> route);

}  // namespace tovalin::shell::gtk
