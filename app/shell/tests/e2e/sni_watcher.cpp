// Test tool: a StatusNotifier watcher and host on the session bus, in place of a desktop panel.
// It takes the watcher's name, accepts the items that register, and prints for each one line
// "item TITLE|ICON" and one line "menu LABEL|LABEL|..." ("-" for a separator), read from the
// item's properties and its dbusmenu layout. A line "click LABEL" on its standard input sends that
// menu item a "clicked" event, as a panel does when the user chooses it; it answers "clicked".
// It prints "ready" once it owns the name, and ends when its standard input closes.
#include <gio/gio.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Introspection data registered for the watcher object: both methods take one string, and the
// three properties are read-only.
const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

// State shared by every callback through their user data. item_sender, item_path and menu_path
// describe only the latest registered item, while items keeps one entry per registration.
struct Host {
  GDBusConnection* bus = nullptr;
  GMainLoop* loop = nullptr;
  std::string item_sender, item_path, menu_path;
  std::vector<std::string> items;
  std::map<std::string, gint32> menu_ids;  // label -> dbusmenu id
};

// Flushes after each line so a process reading through a pipe sees it at once.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Returns an empty string when the key is missing or holds neither a string nor an object path;
// the item's Menu property is an object path.
std::string text_property(GVariant* properties, const char* name) {
  GVariant* value = g_variant_lookup_value(properties, name, nullptr);
  if (!value) return "";
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(value, nullptr)
                         : "";
  g_variant_unref(value);
  return text;
}

// Parent 0, depth -1 and no property names request the whole tree under the root with all
// properties, but only the root's direct children are printed. A failed or timed-out call prints
// "menu unreadable".
void read_menu(Host& host) {
  GVariant* answer = g_dbus_connection_call_sync(
      host.bus, host.item_sender.c_str(), host.menu_path.c_str(), "com.canonical.dbusmenu",
      "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!answer) {
    say("menu unreadable");
    return;
  }
  guint revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(answer, "(u@(ia{sv}av))", &revision, &layout);
  // Child 2 of the (ia{sv}av) layout is the array of children, each boxed in a variant.
  GVariant* children = g_variant_get_child_value(layout, 2);
  std::string line = "menu ";
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* properties = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    properties = g_variant_get_child_value(child, 1);
    std::string type = text_property(properties, "type");
    // For children labelled Open, a separator and Quit, the line is "menu Open|-|Quit".
    std::string label = type == "separator" ? "-" : text_property(properties, "label");
    if (i) line += "|";
    line += label;
    // A repeated label keeps the id of its last occurrence, and all separators share the key "-".
    host.menu_ids[label] = id;
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(answer);
  say(line);
}

// Reads the item's Title, IconName and Menu; menu_path must be stored before read_menu, which
// calls that path.
void read_item(Host& host) {
  GVariant* answer = g_dbus_connection_call_sync(
      host.bus, host.item_sender.c_str(), host.item_path.c_str(), "org.freedesktop.DBus.Properties",
      "GetAll", g_variant_new("(s)", "org.kde.StatusNotifierItem"), nullptr, G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, nullptr);
  if (!answer) {
    say("item unreadable");
    return;
  }
  GVariant* properties = g_variant_get_child_value(answer, 0);
  host.menu_path = text_property(properties, "Menu");
  say("item " + text_property(properties, "Title") + "|" + text_property(properties, "IconName"));
  g_variant_unref(properties);
  g_variant_unref(answer);
  read_menu(host);
}

// The watcher answers both registration methods with an empty reply first; only an item
// registration is then recorded, announced and read.
void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  const gchar* service = nullptr;
  g_variant_get(parameters, "(&s)", &service);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (std::string(method) != "RegisterStatusNotifierItem") return;
  host.item_sender = sender;
  // An object path is used as is; anything else, such as a bus name, gets the conventional
  // /StatusNotifierItem path.
  host.item_path = service[0] == '/' ? service : "/StatusNotifierItem";
  host.items.push_back(host.item_sender + host.item_path);
  g_dbus_connection_emit_signal(host.bus, nullptr, "/StatusNotifierWatcher",
                                "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                g_variant_new("(s)", host.items.back().c_str()), nullptr);
  // The item finishes setting itself up after registering; read it once that is done.
  g_timeout_add(
      500,
      +[](gpointer self) -> gboolean {
        // The read uses the Host fields as they are when the timer fires, so if a second item
        // registers within 500 ms, both timers read the second item.
        read_item(*static_cast<Host*>(self));
        return G_SOURCE_REMOVE;
      },
      &host);
}

// Only RegisteredStatusNotifierItems is left among the declared properties, so every other name
// gets the list of registered items.
GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                      GError**, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  std::string property = name;
  if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (property == "ProtocolVersion") return g_variant_new_int32(0);
  std::vector<const gchar*> items;
  items.reserve(host.items.size());
  for (const auto& item : host.items) items.push_back(item.c_str());
  return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  gchar* line = nullptr;
  // End of input, an error or any other non-normal status quits the main loop, which ends the
  // program.
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(host.loop);
    return G_SOURCE_REMOVE;
  }
  std::string command = g_strchomp(line);
  g_free(line);
  // Only lines starting with "click " act, and the label is everything after those six characters;
  // other lines are ignored.
  if (command.rfind("click ", 0) == 0) {
    auto found = host.menu_ids.find(command.substr(6));
    if (found == host.menu_ids.end()) {
      say("no such item");
      return G_SOURCE_CONTINUE;
    }
    // The event goes out asynchronously with no reply handler, so "clicked" means sent, not
    // acknowledged.
    g_dbus_connection_call(
        host.bus, host.item_sender.c_str(), host.menu_path.c_str(), "com.canonical.dbusmenu",
        "Event", g_variant_new("(isvu)", found->second, "clicked", g_variant_new_int32(0), 0u),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
    say("clicked");
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  Host host;
  host.loop = g_main_loop_new(nullptr, FALSE);
  host.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!host.bus) {
    std::fprintf(stderr, "no session bus\n");
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
  // The object is registered before the name is requested, so a client that reacts to "ready"
  // already finds it.
  g_dbus_connection_register_object(host.bus, "/StatusNotifierWatcher", node->interfaces[0],
                                    &vtable, &host, nullptr, nullptr);
  g_bus_own_name_on_connection(
      host.bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer) { say("ready"); },
      +[](GDBusConnection*, const gchar*, gpointer) { say("name lost"); }, nullptr, nullptr);
  // Watching G_IO_HUP as well as G_IO_IN makes a closed standard input reach on_input, whose
  // failed read stops the loop.
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), on_input, &host);
  g_main_loop_run(host.loop);
  g_io_channel_unref(input);
  g_dbus_node_info_unref(node);
  g_object_unref(host.bus);
  return 0;
}
