#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/event_hub.h"
#include "shell/invoke.h"
#include "shell/permissions.h"
#include "shell/platform_service.h"

namespace tovalin::shell {

// A page's command call as it arrives over the bridge, with what the shell knows of its sender.
struct PageCall {
  Invoke call;
  ViewId view = 0;
  bool from_page_store = false;  // the page was served by the embedded page store
};

// Decides where each page call goes: the program's own commands to the program's handler, the
// channel fetch to the event hub, and the shell's commands ("plugin:group|command") to their
// group's handler when the permission sets admit them.
class CommandRouter {
 public:
  using ProgramHandler = std::function<bool(Invoke&&)>;

  CommandRouter(const PermissionSets& permissions, EventHub& events, App& app,
                ProgramHandler program);

  // Platform services answer the commands of their own group.
  void add_service(PlatformService& service);

  void route(PageCall&& page_call);

  // The internal command by which a page fetches its events and channel messages.
  static constexpr std::string_view channel_fetch = "plugin:channel|fetch";

 private:
  void dispatch(PageCall& page_call);
  bool handle_event(std::string_view command, PageCall& page_call);
  bool handle_window(std::string_view command, Invoke& call);
  bool handle_app(std::string_view command, Invoke& call);

  const PermissionSets& permissions_;
  EventHub& events_;
  App& app_;
  ProgramHandler program_;
  std::map<std::string, PlatformService*, std::less<>> services_;
};

}  // namespace tovalin::shell
