// System-wide shortcuts on X11: passive key grabs on the root window, read on the GTK main loop.
// A grab is held only while it is wanted: not while a page listens for keys of its own, and for a
// shortcut bound to a window only while that window shows.
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "shell/app.h"
#include "shell/global_shortcuts.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/x11_keysyms.h"
#include "shell/log.h"
#include "shell/services.h"

// Xlib comes last: it defines `Status` as a macro, which the program's own `Status` must not meet.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status

namespace tovalin::shell {
namespace {

// The modifier bit (Mod1Mask ... Mod5Mask) that carries `keysym` in the server's map, or 0.
unsigned modifier_mask_of(Display* display, KeySym keysym) {
  KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  unsigned mask = 0;
  for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (map->modifiermap[modifier * map->max_keypermod + i] == code) mask = 1u << modifier;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

// What the page command "set_listening" needs beside the program's interface.
class PageShortcuts : public GlobalShortcuts {
 public:
  // While the page of `window` listens, no combination is taken from the display; listening ends
  // when the page says so, when the window is hidden or closed, or when its page loads anew.
  virtual Status set_listening(const std::shared_ptr<Window>& window, bool listening) = 0;
};

class X11Shortcuts final : public PageShortcuts {
 public:
  explicit X11Shortcuts(GdkDisplay* display)
      : display_(display), xdisplay_(GDK_DISPLAY_XDISPLAY(display)) {
    root_ = DefaultRootWindow(xdisplay_);
    alt_ = modifier_mask_of(xdisplay_, XK_Alt_L);
    if (!alt_) alt_ = Mod1Mask;
    super_ = modifier_mask_of(xdisplay_, XK_Super_L);
    if (!super_) super_ = Mod4Mask;
    // A grab matches the modifier state exactly, so each one is also made with every combination
    // of the lock keys that may happen to be on.
    unsigned locks[] = {LockMask, modifier_mask_of(xdisplay_, XK_Num_Lock),
                        modifier_mask_of(xdisplay_, XK_Scroll_Lock)};
    for (unsigned subset = 0; subset < 8; ++subset) {
      unsigned mask = 0;
      for (int bit = 0; bit < 3; ++bit) {
        if (subset & (1u << bit)) mask |= locks[bit];
      }
      if (std::find(lock_variants_.begin(), lock_variants_.end(), mask) == lock_variants_.end()) {
        lock_variants_.push_back(mask);
      }
    }
    gdk_window_add_filter(gdk_get_default_root_window(), &X11Shortcuts::filter, this);
  }
  ~X11Shortcuts() override {
    gdk_window_remove_filter(gdk_get_default_root_window(), &X11Shortcuts::filter, this);
    for (auto& grab : grabs_) let_go(grab);
    for (auto& watch : watches_) {
      if (!watch->alive) continue;
      for (auto [instance, id] : watch->signals) g_signal_handler_disconnect(instance, id);
    }
  }
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  Status register_shortcut(std::string_view text, Handler handler) override {
    return gtk::run_on_main([&]() -> Status { return add(text, nullptr, std::move(handler)); });
  }

  Status register_while_shown(std::string_view text, std::shared_ptr<Window> window,
                              Handler handler) override {
    return gtk::run_on_main([&]() -> Status {
      if (!dynamic_cast<gtk::GtkShellWindow*>(window.get())) return fail("no such window");
      return add(text, std::move(window), std::move(handler));
    });
  }

  Status unregister_all() override {
    return gtk::run_on_main([&]() -> Status {
      for (auto& grab : grabs_) let_go(grab);
      grabs_.clear();
      return {};
    });
  }

  Status set_listening(const std::shared_ptr<Window>& window, bool listening) override {
    return gtk::run_on_main([&]() -> Status {
      if (!window) return fail("no window");
      auto found = std::find(listening_.begin(), listening_.end(), window.get());
      if (!listening) {
        if (found != listening_.end()) listening_.erase(found);
      } else {
        if (!dynamic_cast<gtk::GtkShellWindow*>(window.get())) return fail("no such window");
        // A hidden window's page gets no keys, and its hold would never end.
        if (!window->is_visible().value_or(false)) return fail("the window is hidden");
        follow(window);
        if (found == listening_.end()) listening_.push_back(window.get());
      }
      log_debug(fmt::format("page of {} {} keys", window->label(),
                            listening ? "listens for" : "no longer listens for"));
      sync();
      return {};
    });
  }

 private:
  struct Grab {
    std::string text;
    Shortcut shortcut;
    KeyCode keycode;
    unsigned modifiers;
    Handler handler;
    std::shared_ptr<Window> shown_with;  // held only while this window shows, when set
    bool grabbed = false;
    bool down = false;
  };

  // The signals of one window that decide what is held: its showing, hiding and closing, and its
  // page's loads.
  struct Watch {
    X11Shortcuts* self;
    std::shared_ptr<Window> window;
    std::vector<std::pair<gpointer, gulong>> signals;
    bool alive = true;
  };

  Status add(std::string_view text, std::shared_ptr<Window> window, Handler handler) {
    auto shortcut = parse_shortcut(text);
    if (!shortcut) return fail(shortcut.error());
    for (const auto& grab : grabs_) {
      if (grab.shortcut == *shortcut) return fail("the same shortcut is registered already");
    }
    KeySym keysym = gtk::keysym_for_key(shortcut->key);
    KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(xdisplay_, keysym);
    if (keycode == 0) return fail("this keyboard has no such key");
    Grab grab{std::string(text),  *shortcut,        keycode, x_modifiers(shortcut->modifiers),
              std::move(handler), std::move(window)};
    if (grab.shown_with) {
      follow(grab.shown_with);
      if (wanted(grab)) (void)take_or_log(grab);
    } else {
      // Taken now even while a page listens, so that a combination held elsewhere is refused at
      // once; it is then let go until the listening ends.
      if (auto taken = take(grab); !taken) return taken;
      if (!wanted(grab)) let_go(grab);
    }
    grabs_.push_back(std::move(grab));
    return {};
  }

  bool wanted(const Grab& grab) const {
    if (!listening_.empty()) return false;
    return !grab.shown_with || grab.shown_with->is_visible().value_or(false);
  }

  // Takes or lets go of each combination as the windows and the listening pages now ask.
  void sync() {
    for (auto& grab : grabs_) {
      bool want = wanted(grab);
      if (want == grab.grabbed) continue;
      if (want) {
        (void)take_or_log(grab);
      } else {
        let_go(grab);
      }
    }
  }

  Status take(Grab& grab) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : lock_variants_) {
      XGrabKey(xdisplay_, grab.keycode, grab.modifiers | variant, root_, False, GrabModeAsync,
               GrabModeAsync);
    }
    int error = gdk_x11_display_error_trap_pop(display_);  // waits for the server's answer
    grab.grabbed = true;
    grab.down = false;
    if (!error) return {};
    let_go(grab);
    if (error == BadAccess) return fail("another program holds this key combination");
    return fail(fmt::format("the X server refused the key grab (error {})", error));
  }

  Status take_or_log(Grab& grab) {
    auto taken = take(grab);
    if (!taken) {
      log_error(
          fmt::format("cannot take \"{}\" while its window shows: {}", grab.text, taken.error()));
    }
    return taken;
  }

  // A press whose release has not come yet is forgotten: its release, if it still arrives, acts
  // on nothing.
  void let_go(Grab& grab) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : lock_variants_) {
      XUngrabKey(xdisplay_, grab.keycode, grab.modifiers | variant, root_);
    }
    gdk_x11_display_error_trap_pop_ignored(display_);  // a grab that was never made is let go
    grab.grabbed = false;
    grab.down = false;
  }

  void follow(const std::shared_ptr<Window>& window) {
    for (const auto& each : watches_) {
      if (each->window == window) return;
    }
    auto* shell_window = static_cast<gtk::GtkShellWindow*>(window.get());
    auto added = std::make_unique<Watch>(Watch{this, window, {}});
    Watch* data = added.get();
    GtkWidget* widget = GTK_WIDGET(shell_window->gtk_window());
    auto changed = G_CALLBACK(+[](GtkWidget*, gpointer seen) {
      auto* of = static_cast<Watch*>(seen);
      of->self->window_changed(*of);
    });
    auto closed = G_CALLBACK(+[](GtkWidget*, gpointer seen) {
      auto* of = static_cast<Watch*>(seen);
      of->alive = false;  // GTK lets go of the signals itself
      of->self->window_changed(*of);
    });
    auto loaded = G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer seen) {
      auto* of = static_cast<Watch*>(seen);
      if (event == WEBKIT_LOAD_COMMITTED) of->self->page_loaded(*of);
    });
    WebKitWebView* view = shell_window->web_view();
    added->signals = {
        {widget, g_signal_connect_after(widget, "show", changed, data)},
        {widget, g_signal_connect_after(widget, "hide", changed, data)},
        {widget, g_signal_connect(widget, "destroy", closed, data)},
        {view, g_signal_connect(view, "load-changed", loaded, data)},
    };
    watches_.push_back(std::move(added));
  }

  void window_changed(const Watch& of) {
    if (!of.alive || !of.window->is_visible().value_or(false)) {
      std::erase(listening_, of.window.get());
    }
    sync();
  }

  // A page that loads anew has forgotten that it listened.
  void page_loaded(const Watch& of) {
    std::erase(listening_, of.window.get());
    sync();
  }

  unsigned x_modifiers(std::uint8_t modifiers) const {
    unsigned mask = 0;
    if (modifiers & kShift) mask |= ShiftMask;
    if (modifiers & kControl) mask |= ControlMask;
    if (modifiers & kAlt) mask |= alt_;
    if (modifiers & kSuper) mask |= super_;
    return mask;
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11Shortcuts*>(data);
    const XEvent* event = static_cast<const XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = event->xkey;
    unsigned relevant = ShiftMask | ControlMask | self->alt_ | self->super_;
    for (auto& grab : self->grabs_) {
      if (grab.keycode != key.keycode) continue;
      if (event->type == KeyPress) {
        // A press queued before its combination was let go acts on nothing.
        if (!grab.grabbed || grab.modifiers != (key.state & relevant)) continue;
        // A held key repeats its press without a release in between: one press is reported.
        if (grab.down) return GDK_FILTER_REMOVE;
        grab.down = true;
        // The handler may show or hide windows, which takes or lets go of combinations: nothing
        // here is touched after it.
        Handler handler = grab.handler;
        handler(ShortcutState::Pressed);
        return GDK_FILTER_REMOVE;
      }
      if (!grab.down) continue;
      grab.down = false;
      Handler handler = grab.handler;
      handler(ShortcutState::Released);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  GdkDisplay* display_;
  Display* xdisplay_;
  ::Window root_;
  unsigned alt_ = 0;
  unsigned super_ = 0;
  std::vector<unsigned> lock_variants_;
  // On the main thread only.
  std::vector<Grab> grabs_;
  std::vector<std::unique_ptr<Watch>> watches_;
  std::vector<const Window*> listening_;  // the windows whose page listens for keys
};

// Where the display is no X11 one, nothing can be grabbed.
class NoShortcuts final : public PageShortcuts {
 public:
  Status register_shortcut(std::string_view, Handler) override {
    return fail("global shortcuts need an X11 display");
  }
  Status register_while_shown(std::string_view, std::shared_ptr<Window>, Handler) override {
    return fail("global shortcuts need an X11 display");
  }
  Status unregister_all() override { return {}; }
  // Nothing is taken from the display, so every key reaches the pages already.
  Status set_listening(const std::shared_ptr<Window>&, bool) override { return {}; }
};

// The shortcuts handed to the program before the display is open: the display's own ones once the
// service has started.
class StartedShortcuts final : public PageShortcuts {
 public:
  void start(std::unique_ptr<PageShortcuts> chosen) { chosen_ = std::move(chosen); }

  Status register_shortcut(std::string_view text, Handler handler) override {
    if (!chosen_) return not_running();
    return chosen_->register_shortcut(text, std::move(handler));
  }
  Status register_while_shown(std::string_view text, std::shared_ptr<Window> window,
                              Handler handler) override {
    if (!chosen_) return not_running();
    return chosen_->register_while_shown(text, std::move(window), std::move(handler));
  }
  Status unregister_all() override { return chosen_ ? chosen_->unregister_all() : Status{}; }
  Status set_listening(const std::shared_ptr<Window>& window, bool listening) override {
    if (!chosen_) return not_running();
    return chosen_->set_listening(window, listening);
  }

 private:
  static Status not_running() { return fail("the global-shortcut service is not running"); }

  std::unique_ptr<PageShortcuts> chosen_;
};

class GlobalShortcutService final : public PlatformService {
 public:
  explicit GlobalShortcutService(std::shared_ptr<StartedShortcuts> shortcuts)
      : shortcuts_(std::move(shortcuts)) {}

  std::string_view name() const override { return "global-shortcut"; }

  Status init(App&, const nlohmann::json&) override {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
      shortcuts_->start(std::make_unique<X11Shortcuts>(display));
    } else {
      shortcuts_->start(std::make_unique<NoShortcuts>());
    }
    return {};
  }

  // Pages register no shortcuts: the program's own code holds them all. A page that records a
  // key combination of its own asks for every key while it listens.
  bool handle(std::string_view command, Invoke& call) override {
    if (command != "set_listening") return false;
    auto listening = call.args.find("listening");
    if (listening == call.args.end() || !listening->is_boolean()) {
      call.respond(fail("missing or invalid argument `listening`"));
      return true;
    }
    auto done = shortcuts_->set_listening(call.window, listening->get<bool>());
    call.respond(done ? Reply(nlohmann::json(nullptr)) : Reply(fail(done.error())));
    return true;
  }

 private:
  std::shared_ptr<StartedShortcuts> shortcuts_;
};

}  // namespace

ServiceWith<GlobalShortcuts> make_global_shortcut_service() {
  auto shortcuts = std::make_shared<StartedShortcuts>();
  return {std::make_unique<GlobalShortcutService>(shortcuts), shortcuts};
}

}  // namespace tovalin::shell
