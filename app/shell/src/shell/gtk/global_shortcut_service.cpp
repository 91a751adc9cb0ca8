// System-wide shortcuts on X11: passive key grabs on the root window, read on the GTK main loop.
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "shell/app.h"
#include "shell/global_shortcuts.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/x11_keysyms.h"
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

class X11Shortcuts final : public GlobalShortcuts {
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
    for (const auto& grab : grabs_) ungrab(grab);
  }
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  Status register_shortcut(std::string_view text, Handler handler) override {
    return gtk::run_on_main([&]() -> Status {
      auto shortcut = parse_shortcut(text);
      if (!shortcut) return fail(shortcut.error());
      for (const auto& grab : grabs_) {
        if (grab.shortcut == *shortcut) return fail("the same shortcut is registered already");
      }
      KeySym keysym = gtk::keysym_for_key(shortcut->key);
      KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(xdisplay_, keysym);
      if (keycode == 0) return fail("this keyboard has no such key");
      Grab grab{*shortcut, keycode, x_modifiers(shortcut->modifiers), std::move(handler)};

      gdk_x11_display_error_trap_push(display_);
      for (unsigned variant : lock_variants_) {
        XGrabKey(xdisplay_, keycode, grab.modifiers | variant, root_, False, GrabModeAsync,
                 GrabModeAsync);
      }
      int error = gdk_x11_display_error_trap_pop(display_);  // waits for the server's answer
      if (error) {
        ungrab(grab);
        if (error == BadAccess) return fail("another program holds this key combination");
        return fail(fmt::format("the X server refused the key grab (error {})", error));
      }
      grabs_.push_back(std::move(grab));
      return {};
    });
  }

  Status unregister_all() override {
    return gtk::run_on_main([&]() -> Status {
      for (const auto& grab : grabs_) ungrab(grab);
      grabs_.clear();
      return {};
    });
  }

 private:
  struct Grab {
    Shortcut shortcut;
    KeyCode keycode;
    unsigned modifiers;
    Handler handler;
    bool down = false;
  };

  unsigned x_modifiers(std::uint8_t modifiers) const {
    unsigned mask = 0;
    if (modifiers & kShift) mask |= ShiftMask;
    if (modifiers & kControl) mask |= ControlMask;
    if (modifiers & kAlt) mask |= alt_;
    if (modifiers & kSuper) mask |= super_;
    return mask;
  }

  void ungrab(const Grab& grab) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : lock_variants_) {
      XUngrabKey(xdisplay_, grab.keycode, grab.modifiers | variant, root_);
    }
    gdk_x11_display_error_trap_pop_ignored(display_);  // a grab that was never made is let go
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
        if (grab.modifiers != (key.state & relevant)) continue;
        // A held key repeats its press without a release in between: one press is reported.
        if (grab.down) return GDK_FILTER_REMOVE;
        grab.down = true;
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
  std::vector<Grab> grabs_;  // on the main thread only
};

// Where the display is no X11 one, nothing can be grabbed.
class NoShortcuts final : public GlobalShortcuts {
 public:
  Status register_shortcut(std::string_view, Handler) override {
    return fail("global shortcuts need an X11 display");
  }
  Status unregister_all() override { return {}; }
};

class GlobalShortcutService final : public PlatformService {
 public:
  std::string_view name() const override { return "global-shortcut"; }

  Status init(App& app, const nlohmann::json&) override {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
      app.state().manage<GlobalShortcuts>(std::make_shared<X11Shortcuts>(display));
    } else {
      app.state().manage<GlobalShortcuts>(std::make_shared<NoShortcuts>());
    }
    return {};
  }

  // Pages register no shortcuts: the program's own code holds them all.
  bool handle(std::string_view, Invoke&) override { return false; }
};

}  // namespace

std::unique_ptr<PlatformService> make_global_shortcut_service() {
  return std::make_unique<GlobalShortcutService>();
}

}  // namespace tovalin::shell
