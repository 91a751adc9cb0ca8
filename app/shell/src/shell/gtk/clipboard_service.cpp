#include <gtk/gtk.h>

#include "shell/app.h"
#include "shell/clipboard.h"
#include "shell/gtk/main_thread.h"
#include "shell/services.h"

namespace tovalin::shell {
namespace {

// The X11 clipboard lives in its owner: the text stays readable while this process runs.
class GtkTextClipboard final : public Clipboard {
 public:
  Status write_text(std::string_view text) override {
    return gtk::run_on_main([&]() -> Status {
      ::GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
      gtk_clipboard_store(clipboard);
      return {};
    });
  }

  Result<std::string> read_text() override {
    return gtk::run_on_main([]() -> Result<std::string> {
      gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
      if (!text) return fail("the clipboard holds no text");
      std::string copy(text);
      g_free(text);
      return copy;
    });
  }
};

// Used by the program only; no page is granted its commands.
class ClipboardService final : public PlatformService {
 public:
  std::string_view name() const override { return "clipboard-manager"; }
  Status init(App&, const nlohmann::json&) override { return {}; }
  bool handle(std::string_view, Invoke&) override { return false; }
};

}  // namespace

ServiceWith<Clipboard> make_clipboard_service() {
  return {std::make_unique<ClipboardService>(), std::make_shared<GtkTextClipboard>()};
}

}  // namespace tovalin::shell
