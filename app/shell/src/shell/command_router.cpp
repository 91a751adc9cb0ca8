#include "shell/command_router.h"

#include <fmt/format.h>

namespace tovalin::shell {
namespace {

using nlohmann::json;

constexpr std::string_view plugin_prefix = "plugin:";

template <class T>
Reply as_reply(const Result<T>& result) {
  if (!result) return fail(result.error());
  return json(*result);
}

template <class T>
Reply as_json_reply(const Result<T>& result) {
  if (!result) return fail(result.error());
  return to_json(*result);
}

Reply as_reply(const Status& status) {
  if (!status) return fail(status.error());
  return json(nullptr);
}

Result<std::string> text_arg(const json& args, const char* key) {
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) {
    return fail(fmt::format("missing or invalid argument `{}`", key));
  }
  return found->get<std::string>();
}

}  // namespace

json to_json(const PhysicalPosition& position) { return {{"x", position.x}, {"y", position.y}}; }

json to_json(const PhysicalSize& size) { return {{"width", size.width}, {"height", size.height}}; }

json to_json(const Monitor& monitor) {
  return {{"name", monitor.name},
          {"position", to_json(monitor.position)},
          {"size", to_json(monitor.size)},
          {"scaleFactor", monitor.scale_factor}};
}

json to_json(const std::optional<Monitor>& monitor) {
  return monitor ? to_json(*monitor) : json(nullptr);
}

json to_json(const std::vector<Monitor>& monitors) {
  json list = json::array();
  for (const auto& monitor : monitors) list.push_back(to_json(monitor));
  return list;
}

CommandRouter::CommandRouter(const PermissionSets& permissions, EventHub& events, App& app,
                             ProgramHandler program)
    : permissions_(permissions), events_(events), app_(app), program_(std::move(program)) {}

void CommandRouter::add_service(PlatformService& service) {
  services_.emplace(std::string(service.name()), &service);
}

void CommandRouter::route(PageCall&& page_call) {
  Responder respond = page_call.call.respond;
  try {
    dispatch(page_call);
  } catch (const std::exception& error) {
    // A handler that met an argument of an unexpected shape: the call fails, nothing else.
    respond(fail(fmt::format("Command {} failed: {}", page_call.call.command, error.what())));
  }
}

void CommandRouter::dispatch(PageCall& page_call) {
  Invoke& call = page_call.call;
  const std::string name = call.command;
  if (!name.starts_with(plugin_prefix)) {
    if (!page_call.from_page_store) {
      call.respond(fail(fmt::format("Command {} not allowed by ACL", name)));
      return;
    }
    Responder respond = call.respond;
    if (!program_(std::move(call))) respond(fail(fmt::format("Command {} not found", name)));
    return;
  }
  if (name == channel_fetch) {
    events_.fetch(page_call.view, std::move(call.respond));
    return;
  }
  call.send_channel = [events = &events_, page = events_.current_load(page_call.view)](
                          std::uint64_t channel, const nlohmann::ordered_json& message) {
    events->send_channel(page, channel, message);
  };
  const std::string label = call.caller();
  if (!permissions_.allows(name, label, page_call.from_page_store)) {
    call.respond(fail(fmt::format("Command {} not allowed by ACL", name)));
    return;
  }
  auto bar = name.find('|');
  std::string_view group =
      std::string_view(name).substr(plugin_prefix.size(), bar - plugin_prefix.size());
  std::string_view command =
      bar == std::string::npos ? std::string_view() : std::string_view(name).substr(bar + 1);
  bool handled = false;
  if (group == "event") {
    handled = handle_event(command, page_call);
  } else if (group == "window") {
    handled = handle_window(command, call);
  } else if (group == "app") {
    handled = handle_app(command, call);
  } else if (auto service = services_.find(group); service != services_.end()) {
    handled = service->second->handle(command, call);
  }
  if (!handled) call.respond(fail(fmt::format("Command {} not found", name)));
}

bool CommandRouter::handle_event(std::string_view command, PageCall& page_call) {
  Invoke& call = page_call.call;
  auto event = text_arg(call.args, "event");
  if (command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to") {
    if (!event) {
      call.respond(fail(event.error()));
      return true;
    }
  }
  const json payload = call.args.value("payload", json(nullptr));
  if (command == "listen") {
    const std::string label = call.caller();
    call.respond(json(events_.listen(page_call.view, label, *event)));
  } else if (command == "unlisten") {
    auto id = call.args.find("eventId");
    if (id == call.args.end() || !id->is_number_unsigned()) {
      call.respond(fail("missing or invalid argument `eventId`"));
    } else {
      events_.unlisten(page_call.view, *event, id->get<std::uint64_t>());
      call.respond(json(nullptr));
    }
  } else if (command == "emit") {
    events_.emit(*event, payload);
    call.respond(json(nullptr));
  } else if (command == "emit_to") {
    auto target = text_arg(call.args, "target");
    if (!target) {
      call.respond(fail(target.error()));
    } else {
      events_.emit_to(*target, *event, payload);
      call.respond(json(nullptr));
    }
  } else {
    return false;
  }
  return true;
}

// Window commands act on the window whose page calls them.
bool CommandRouter::handle_window(std::string_view command, Invoke& call) {
  if (!call.window) {
    call.respond(fail("no window"));
    return true;
  }
  Window& window = *call.window;
  Reply reply;
  if (command == "hide") {
    reply = as_reply(window.hide());
  } else if (command == "is_visible") {
    reply = as_reply(window.is_visible());
  } else if (command == "is_focused") {
    reply = as_reply(window.is_focused());
  } else if (command == "is_minimized") {
    reply = as_reply(window.is_minimized());
  } else if (command == "scale_factor") {
    reply = as_reply(window.scale_factor());
  } else if (command == "title") {
    reply = as_reply(window.title());
  } else if (command == "inner_position") {
    reply = as_json_reply(window.inner_position());
  } else if (command == "outer_position") {
    reply = as_json_reply(window.outer_position());
  } else if (command == "inner_size") {
    reply = as_json_reply(window.inner_size());
  } else if (command == "outer_size") {
    reply = as_json_reply(window.outer_size());
  } else if (command == "current_monitor") {
    reply = as_json_reply(window.current_monitor());
  } else if (command == "primary_monitor") {
    reply = as_json_reply(app_.primary_monitor());
  } else if (command == "available_monitors") {
    reply = as_json_reply(app_.available_monitors());
  } else if (command == "get_all_windows") {
    json labels = json::array();
    for (const auto& each : app_.windows()) labels.push_back(each->label());
    reply = labels;
  } else {
    return false;
  }
  call.respond(std::move(reply));
  return true;
}

bool CommandRouter::handle_app(std::string_view command, Invoke& call) {
  const AppConfig& config = app_.config();
  if (command == "name") {
    call.respond(json(config.product_name));
  } else if (command == "version") {
    call.respond(json(config.version.text));
  } else if (command == "identifier") {
    call.respond(json(config.identifier));
  } else if (command == "shell_version") {
    call.respond(json(TOVALIN_SHELL_VERSION));
  } else if (command == "supports_multiple_windows") {
    call.respond(json(true));
  } else {
    return false;
  }
  return true;
}

}  // namespace tovalin::shell
