#include <fmt/format.h>

#include "shell/app.h"
#include "shell/permissions.h"
#include "shell/services.h"

namespace tovalin::shell {
namespace {

// File access for pages. Its scope allows no path at all, so every granted command fails on its
// path; the commands exist so that a page learns that, rather than that they are missing.
class FileAccessService final : public PlatformService {
 public:
  std::string_view name() const override { return "fs"; }
  Status init(App&, const nlohmann::json&) override { return {}; }

  bool handle(std::string_view command, Invoke& call) override {
    if (!group_defines(name(), command)) return false;
    auto path = call.args.value("path", std::string());
    call.respond(fail(fmt::format("forbidden path: {}", path)));
    return true;
  }
};

}  // namespace

std::unique_ptr<PlatformService> make_file_access_service() {
  return std::make_unique<FileAccessService>();
}

}  // namespace tovalin::shell
