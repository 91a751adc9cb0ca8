/*
 * Routes each page call by its command name. Names without the "plugin:" prefix go to the
 * program's handler, and only for pages of the page store. The channel fetch goes straight to the
 * event hub. Every other "plugin:group|command" must pass the permission check and then reaches
 * the event, window or app handler or a registered platform service. A handler returns false for a
 * command it does not know, which dispatch turns into a "not found" failure.
 */
#include "shell/command_router.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace tovalin::shell {
namespace {

using nlohmann::json;

constexpr std::string_view plugin_prefix = "plugin:";

// as_reply builds the answer through json's own conversion, while as_json_reply calls a to_json
// overload for the shell's geometry and monitor types; a failure passes its message on unchanged,
// and a successful Status answers null.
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

// Only a JSON string counts; a number or a missing key fails with the key named.
Result<std::string> text_arg(const json& args, const char* key) {
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) {
    return fail(fmt::format("missing or invalid argument `{}`", key));
  }
  return found->get<std::string>();
}

// A command of the "window" group: its answer for the calling window, with the application at
// hand for the queries about every window and monitor.
struct WindowCommand {
  std::string_view name;
  Reply (*answer)(Window& window, App& app);
};

constexpr std::array<WindowCommand, 14> kWindowCommands{{
    {"hide", [](Window& window, App&) { return as_reply(window.hide()); }},
    {"is_visible", [](Window& window, App&) { return as_reply(window.is_visible()); }},
    {"is_focused", [](Window& window, App&) { return as_reply(window.is_focused()); }},
    {"is_minimized", [](Window& window, App&) { return as_reply(window.is_minimized()); }},
    {"scale_factor", [](Window& window, App&) { return as_reply(window.scale_factor()); }},
    {"title", [](Window& window, App&) { return as_reply(window.title()); }},
    {"inner_position", [](Window& window, App&) { return as_json_reply(window.inner_position()); }},
    {"outer_position", [](Window& window, App&) { return as_json_reply(window.outer_position()); }},
    {"inner_size", [](Window& window, App&) { return as_json_reply(window.inner_size()); }},
    {"outer_size", [](Window& window, App&) { return as_json_reply(window.outer_size()); }},
    {"current_monitor",
     [](Window& window, App&) { return as_json_reply(window.current_monitor()); }},
    {"primary_monitor", [](Window&, App& app) { return as_json_reply(app.primary_monitor()); }},
    {"available_monitors",
     [](Window&, App& app) { return as_json_reply(app.available_monitors()); }},
    {"get_all_windows",
     [](Window&, App& app) -> Reply {
       json labels = json::array();
       for (const auto& each : app.windows()) labels.push_back(each->label());
       return labels;
     }},
}};

}  // namespace

CommandRouter::CommandRouter(const PermissionSets& permissions, EventHub& events, App& app,
                             ProgramHandler program)
    : permissions_(permissions), events_(events), app_(app), program_(std::move(program)) {}

// Keyed by the service's name; emplace ignores a second service with the same name.
void CommandRouter::add_service(PlatformService& service) {
  services_.emplace(std::string(service.name()), &service);
}

void CommandRouter::route(PageCall&& page_call) {
  // Copied before dispatch, which may move the call away, so the catch below can still answer.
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
    // Program commands are refused to pages served from anywhere else, before any handler sees
    // them.
    if (!page_call.from_page_store) {
      call.respond(fail(fmt::format("Command {} not allowed by ACL", name)));
      return;
    }
    // The responder is copied because the call is moved into the handler.
    Responder respond = call.respond;
    if (!program_(std::move(call))) respond(fail(fmt::format("Command {} not found", name)));
    return;
  }
  // The fetch is answered before the permission check and needs no channel sender.
  if (name == channel_fetch) {
    events_.fetch(page_call.view, std::move(call.respond));
    return;
  }
  // The sender captures the page's load as of this call, so the hub drops messages from a task
  // that outlives a reload.
  call.send_channel = [events = &events_, page = events_.current_load(page_call.view)](
                          std::uint64_t channel, const nlohmann::ordered_json& message) {
    events->send_channel(page, channel, message);
  };
  const std::string label = call.caller();
  if (!permissions_.allows(name, label, page_call.from_page_store)) {
    call.respond(fail(fmt::format("Command {} not allowed by ACL", name)));
    return;
  }
  // Example: "plugin:window|hide" gives group "window" and command "hide"; without a bar, npos
  // makes substr take the rest and the command is empty, which no handler knows.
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
  // Only these four need `event`; a missing one is answered as a failure and counts as handled.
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
      // The answer is null whether or not a listener was removed.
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
  // Checked before the command is looked up, so even an unknown name gets "no window" when the
  // call has none.
  if (!call.window) {
    call.respond(fail("no window"));
    return true;
  }
  // A linear search of the table, matching by name through the projection.
  auto found = std::ranges::find(kWindowCommands, command, &WindowCommand::name);
  if (found == kWindowCommands.end()) return false;
  call.respond(found->answer(*call.window, app_));
  return true;
}

bool CommandRouter::handle_app(std::string_view command, Invoke& call) {
  const AppConfig& config = app_.config();
  if (command == "name") {
    call.respond(json(config.product_name));
  } else if (command == "version") {
    // The version as written, including any pre-release or build part.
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
