/*
 * Lets a page open an address with the desktop's default handler through the "open" command. This
 * happens only when the service's config has "open" set to true and the open rule accepts the
 * address; every other address gets a refusal.
 */
#include <gio/gio.h>

#include <fmt/format.h>

#include "shell/app.h"
#include "shell/open_rule.h"
#include "shell/services.h"

namespace tovalin::shell {
namespace {

// Opens mail, telephone and web addresses with the desktop's default handler.
class ShellOpenService final : public PlatformService {
 public:
  std::string_view name() const override { return "shell"; }

  Status init(App&, const nlohmann::json& config) override {
    // A config that is not an object, or that lacks a true "open", leaves the service refusing
    // everything.
    enabled_ = config.is_object() && config.value("open", false);
    return {};
  }

  bool handle(std::string_view command, Invoke& call) override {
    if (command != "open") return false;
    auto address = call.args.value("path", std::string());
    if (!enabled_ || !may_open(address)) {
      call.respond(fail(fmt::format("refusing to open `{}`", address)));
      return true;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
      // GLib's own message is passed on when it gives one.
      std::string message = error ? error->message : "cannot open";
      if (error) g_error_free(error);
      call.respond(fail(message));
    } else {
      call.respond(nlohmann::json(nullptr));
    }
    return true;
  }

 private:
  bool enabled_ = false;
};

}  // namespace

std::unique_ptr<PlatformService> make_shell_open_service() {
  return std::make_unique<ShellOpenService>();
}

}  // namespace tovalin::shell
