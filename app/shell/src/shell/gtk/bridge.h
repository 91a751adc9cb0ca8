#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "shell/command_router.h"
#include "shell/page_message.h"
#include "shell/window.h"

namespace tovalin::shell::gtk {

// The address a page posts its command calls to, as JSON text {cmd, args}; the answer is the
// JSON text {ok: value} or {err: text}. Calls travel as requests of the page scheme, not as script
// messages: a script message arrives as a value in a JavaScript context that WebKit keeps in this
// process and tears down after ten quiet seconds, and that teardown now and then crashed the
// program; requests need no JavaScript in this process at all.
inline constexpr const char* bridge_path = "/__bridge";

// Takes the command calls of a view's page and hands them to `route`. `window` is looked up at
// every call, so that a closed window no longer receives answers; `from_store` says whether the
// page shown now came from the page store.
void connect_bridge(WebKitWebView* view, ViewId id, std::function<std::shared_ptr<Window>()> window,
                    std::function<bool()> from_store, std::function<void(PageCall&&)> route);

// Answers a request for the bridge's address: a command call of the requesting view's page.
void answer_bridge_request(WebKitURISchemeRequest* request);

}  // namespace tovalin::shell::gtk
