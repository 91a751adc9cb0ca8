// The shell's own permission definitions: the default grant of each command group, and an allow
// permission for each command ("{group}:allow-{command}", with "core:" before the shell's own
// groups).
#include <algorithm>
#include <array>
#include <span>
#include <string>

#include <fmt/format.h>

#include "shell/permissions.h"

namespace tovalin::shell {
namespace {

// One command group: its bare name as it appears in command names, whether it is a core group,
// every command it defines, and the subset its default permission grants. The spans view the
// constexpr arrays below, which last for the whole program.
struct Group {
  std::string_view name;
  // Core groups carry "core:" before their name in permission identifiers, and all of them feed
  // "core:default".
  bool core;                                // one of the shell's own groups
  // Decides which "allow-" permissions exist for the group and what group_defines accepts.
  std::span<const std::string_view> all;    // every command of the group
  // May be the whole list, a subset, or empty. An empty grant makes "{group}:default" expand to no
  // commands, which is not a failure.
  std::span<const std::string_view> grant;  // what its default set grants
};

// Command names use underscores. The "allow-" identifiers spell them with hyphens, which
// expand_permission turns back into underscores; for example, "core:app:allow-shell-version" gives
// "shell_version".
constexpr std::string_view app_commands[] = {"bundle_type",
                                             "identifier",
                                             "name",
                                             "register_listener",
                                             "remove_listener",
                                             "shell_version",
                                             "supports_multiple_windows",
                                             "version"};
constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view menu_commands[] = {"append",
                                              "create_default",
                                              "get",
                                              "insert",
                                              "is_checked",
                                              "is_enabled",
                                              "items",
                                              "new",
                                              "popup",
                                              "prepend",
                                              "remove",
                                              "remove_at",
                                              "set_accelerator",
                                              "set_as_app_menu",
                                              "set_as_help_menu_for_nsapp",
                                              "set_as_window_menu",
                                              "set_as_windows_menu_for_nsapp",
                                              "set_checked",
                                              "set_enabled",
                                              "set_icon",
                                              "set_text",
                                              "text"};
constexpr std::string_view path_commands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::string_view resources_commands[] = {"close"};
constexpr std::string_view tray_commands[] = {"get_by_id",
                                              "new",
                                              "remove_by_id",
                                              "set_icon",
                                              "set_icon_as_template",
                                              "set_icon_with_as_template",
                                              "set_menu",
                                              "set_show_menu_on_left_click",
                                              "set_temp_dir_path",
                                              "set_title",
                                              "set_tooltip",
                                              "set_visible"};
// What core:webview:default grants. Every other webview command, such as create_webview or
// set_webview_size, needs its own allow permission.
constexpr std::string_view webview_queries[] = {"get_all_webviews", "internal_toggle_devtools",
                                                "webview_position", "webview_size"};
// Holds every entry of webview_queries, so each default-granted webview command also has an allow
// permission.
constexpr std::string_view webview_commands[] = {
    "create_webview",    "get_all_webviews",     "internal_toggle_devtools",
    "webview_close",     "webview_position",     "webview_size",
    "set_webview_focus", "set_webview_position", "set_webview_size"};
// What core:window:default grants. Commands outside this list, such as close, set_size or
// start_dragging, appear only in window_commands and need an allow permission.
constexpr std::string_view window_queries[] = {
    "activity_name",      "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
    "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
    "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
    "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
    "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
    "scale_factor",       "scene_identifier",   "theme",           "title"};
// Each of the 28 entries in window_queries also appears here.
constexpr std::string_view window_commands[] = {"activity_name",
                                                "available_monitors",
                                                "center",
                                                "close",
                                                "create",
                                                "current_monitor",
                                                "cursor_position",
                                                "destroy",
                                                "get_all_windows",
                                                "hide",
                                                "inner_position",
                                                "inner_size",
                                                "internal_toggle_maximize",
                                                "is_always_on_top",
                                                "is_closable",
                                                "is_decorated",
                                                "is_enabled",
                                                "is_focused",
                                                "is_fullscreen",
                                                "is_maximizable",
                                                "is_maximized",
                                                "is_minimizable",
                                                "is_minimized",
                                                "is_resizable",
                                                "is_visible",
                                                "maximize",
                                                "minimize",
                                                "monitor_from_point",
                                                "outer_position",
                                                "outer_size",
                                                "primary_monitor",
                                                "scale_factor",
                                                "scene_identifier",
                                                "set_always_on_top",
                                                "set_decorations",
                                                "set_focus",
                                                "set_ignore_cursor_events",
                                                "set_position",
                                                "set_resizable",
                                                "set_size",
                                                "set_title",
                                                "show",
                                                "start_dragging",
                                                "theme",
                                                "title",
                                                "toggle_maximize",
                                                "unmaximize",
                                                "unminimize"};
// The notification group's default grants all sixteen of its commands.
constexpr std::string_view notification_commands[] = {"batch",
                                                      "cancel",
                                                      "check_permissions",
                                                      "create_channel",
                                                      "delete_channel",
                                                      "get_active",
                                                      "get_pending",
                                                      "is_permission_granted",
                                                      "list_channels",
                                                      "notify",
                                                      "permission_state",
                                                      "register_action_types",
                                                      "register_listener",
                                                      "remove_active",
                                                      "request_permission",
                                                      "show"};
constexpr std::string_view dialog_commands[] = {"ask", "confirm", "message", "open", "save"};
// Dialog's default leaves out ask and confirm, which need "dialog:allow-ask" and
// "dialog:allow-confirm".
constexpr std::string_view dialog_grant[] = {"message", "open", "save"};
constexpr std::string_view fs_commands[] = {"copy_file",
                                            "create",
                                            "exists",
                                            "mkdir",
                                            "read_dir",
                                            "read_file",
                                            "read_text_file",
                                            "read_text_file_lines",
                                            "read_text_file_lines_next",
                                            "remove",
                                            "rename",
                                            "stat",
                                            "write_file",
                                            "write_text_file"};
// The fs default holds checks, reads and mkdir. Writing, copying, renaming, removing and creating
// files need allow permissions.
constexpr std::string_view fs_grant[] = {"exists",
                                         "mkdir",
                                         "read_dir",
                                         "read_file",
                                         "read_text_file",
                                         "read_text_file_lines",
                                         "read_text_file_lines_next"};
constexpr std::string_view process_commands[] = {"exit", "restart"};
constexpr std::string_view shell_commands[] = {"execute", "kill", "open", "spawn", "stdin_write"};
// shell:default grants only open. Execute, kill, spawn and stdin_write each need an allow
// permission.
constexpr std::string_view shell_grant[] = {"open"};
constexpr std::string_view updater_commands[] = {"check", "download", "download_and_install",
                                                 "install"};
constexpr std::string_view clipboard_commands[] = {"clear",      "read_image",  "read_text",
                                                   "write_html", "write_image", "write_text"};
// set_listening: a page that records a key combination of its own asks for every key meanwhile.
constexpr std::string_view shortcut_commands[] = {"is_registered", "register",   "register_all",
                                                  "set_listening", "unregister", "unregister_all"};

// Seventeen groups, of which the first nine are core. Clipboard-manager and global-shortcut have
// empty grants, so their default permissions expand to empty lists and each command must be
// allowed by name.
constexpr std::array<Group, 17> groups{{
    {"app", true, app_commands, app_commands},
    {"event", true, event_commands, event_commands},
    {"image", true, image_commands, image_commands},
    {"menu", true, menu_commands, menu_commands},
    {"path", true, path_commands, path_commands},
    {"resources", true, resources_commands, resources_commands},
    {"tray", true, tray_commands, tray_commands},
    {"webview", true, webview_commands, webview_queries},
    {"window", true, window_commands, window_queries},
    {"notification", false, notification_commands, notification_commands},
    {"dialog", false, dialog_commands, dialog_grant},
    {"fs", false, fs_commands, fs_grant},
    {"process", false, process_commands, process_commands},
    {"shell", false, shell_commands, shell_grant},
    {"updater", false, updater_commands, updater_commands},
    {"clipboard-manager", false, clipboard_commands, {}},
    {"global-shortcut", false, shortcut_commands, {}},
}};

// The command name a page calls: group "fs" with command "read_file" gives "plugin:fs|read_file".
// Core groups use the same form, without "core:".
std::string full_name(const Group& group, std::string_view command) {
  return fmt::format("plugin:{}|{}", group.name, command);
}

// The prefix used in permission identifiers: "core:window" for a core group and plain "fs" for the
// others.
std::string prefix_of(const Group& group) {
  return group.core ? fmt::format("core:{}", group.name) : std::string(group.name);
}

}  // namespace

// Finds the group by its bare name (no "core:") and checks the command against the group's full
// list. An unknown group or command gives false. The command must be spelled with underscores.
bool group_defines(std::string_view group, std::string_view command) {
  for (const auto& each : groups) {
    if (each.name == group) {
      return std::find(each.all.begin(), each.all.end(), command) != each.all.end();
    }
  }
  return false;
}

// Expands one permission identifier into full command names. There are three accepted forms:
// "core:default" gathers the defaults of every core group, "{prefix}:default" gives one group's
// default, and "{prefix}:allow-{command}" gives one command.
Result<std::vector<std::string>> expand_permission(std::string_view identifier) {
  std::vector<std::string> commands;
  // Handled before the loop because no group's prefix is "core" on its own.
  if (identifier == "core:default") {
    for (const auto& group : groups) {
      if (!group.core) continue;
      // Commands are added in table order, group after group.
      for (auto command : group.grant) commands.push_back(full_name(group, command));
    }
    return commands;
  }
  for (const auto& group : groups) {
    const std::string prefix = prefix_of(group);
    if (identifier == prefix + ":default") {
      // An empty grant returns an empty list here, and that counts as success.
      for (auto command : group.grant) commands.push_back(full_name(group, command));
      return commands;
    }
    const std::string allow = prefix + ":allow-";
    // An allow for a command this group does not define does not fail here. It falls through to
    // the remaining groups and finally to the failure below.
    if (identifier.starts_with(allow)) {
      std::string command(identifier.substr(allow.size()));
      // Every hyphen becomes an underscore: "core:window:allow-set-always-on-top" looks up
      // "set_always_on_top". Since underscores pass through unchanged,
      // "core:window:allow-set_size" is accepted too.
      std::replace(command.begin(), command.end(), '-', '_');
      if (std::find(group.all.begin(), group.all.end(), command) != group.all.end()) {
        return std::vector<std::string>{full_name(group, command)};
      }
    }
  }
  // Anything else fails with the identifier quoted, including a default or allow form whose group
  // or command is unknown.
  return fail(fmt::format("unknown permission `{}`", identifier));
}

}  // namespace tovalin::shell
