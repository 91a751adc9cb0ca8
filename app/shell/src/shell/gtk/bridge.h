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

// Listens for the command calls of the page in `view` and hands them to `route`. `window` is
// looked up at every call, so that a closed window no longer receives answers.
void connect_bridge(WebKitUserContentManager* manager, WebKitWebView* view, ViewId id,
                    std::function<std::shared_ptr<Window>()> window,
                    std::function<void(PageCall&&)> route);

}  // namespace tovalin::shell::gtk
