#include "shell/gtk/gl_drivers.h"

#include <EGL/egl.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace tovalin::shell::gtk {
namespace {

// An environment variable set for a while, then as it was.
class ScopedSetting {
 public:
  ScopedSetting(const char* name, const char* value, bool keep_users) : name_(name) {
    if (const char* users = g_getenv(name)) {
      if (keep_users) return;
      users_ = users;
    }
    g_setenv(name, value, TRUE);
    set_ = true;
  }
  ~ScopedSetting() {
    if (!set_) return;
    if (users_) {
      g_setenv(name_, users_->c_str(), TRUE);
    } else {
      g_unsetenv(name_);
    }
  }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  const char* name_;
  std::optional<std::string> users_;
  bool set_ = false;
};

}  // namespace

bool open_display_without_gl_drivers() {
  {
    // A list of vendor descriptions that describes none.
    ScopedSetting vendors("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", false);
    // Only the call's side effect counts: the dispatcher has read its vendors, and found none.
    (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  }
  ScopedSetting no_gdk_gl("GDK_GL", "disable", true);
  return gtk_init_check(nullptr, nullptr);
}

}  // namespace tovalin::shell::gtk
