#include "shell/gtk/own_children.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/linux/process_record.h"

namespace tovalin::shell::gtk {
namespace {

pid_t parent_of(pid_t pid) {
  auto record = platform::linux_os::process_record(pid);
  return record ? record->parent : -1;
}

// Reaps `pid` if it has ended; true when it is gone (reaped here, or by someone else).
bool reaped(pid_t pid) {
  pid_t result = ::waitpid(pid, nullptr, WNOHANG);
  return result == pid || (result < 0 && errno == ECHILD);
}

}  // namespace

std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    auto [end, parse_error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parse_error != std::errc() || end != name.data() + name.size()) continue;
    if (parent_of(pid) == self) children.push_back(pid);
  }
  return children;
}

void end_own_children(std::chrono::milliseconds grace) {
  auto children = own_children();
  for (pid_t child : children) ::kill(child, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!children.empty()) {
    std::erase_if(children, reaped);
    if (children.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (pid_t child : children) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
}

}  // namespace tovalin::shell::gtk
