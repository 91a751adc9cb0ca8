// The system's programs on a Linux desktop. Screenshots: our own tool `tovalin-screencapture`
// stands in for the system's tool and lies beside the program's executable (the place an
// installation puts it with the program); $TOVALIN_SCREENCAPTURE names another one.
#include <cstdlib>
#include <system_error>

#include "base/child_process.h"
#include "platform/linux/desktop.h"

namespace tovalin::platform::linux_os {
namespace {

class DesktopLauncher final : public ProcessLauncher {
 public:
  // The desktop's default handler opens the settings address; on X11 access is granted whenever
  // the display can be read, so this is reached only when it cannot.
  void open_privacy_pane() override {
    // A failure to start it is ignored; a started opener is reaped when it ends.
    (void)Child::spawn(
        Command{"xdg-open",
                {"x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"},
                Stdio::Null,
                Stdio::Null,
                Stdio::Null});
  }

  std::filesystem::path screenshot_tool() const override {
    if (const char* named = std::getenv("TOVALIN_SCREENCAPTURE"); named && *named) return named;
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path() : executable.parent_path()) / "tovalin-screencapture";
  }
};

}  // namespace

std::unique_ptr<ProcessLauncher> make_process_launcher() {
  return std::make_unique<DesktopLauncher>();
}

}  // namespace tovalin::platform::linux_os
