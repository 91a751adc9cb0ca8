#include "shell/gtk/own_children.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tovalin::shell::gtk {
namespace {

// The parent's id from /proc/PID/stat; the command name in parentheses may hold anything, so the
// fields are read after its last ')'.
pid_t parent_of(const std::filesystem::path& stat_file) {
  std::ifstream in(stat_file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  pid_t parent = -1;
  fields >> state >> parent;
  return fields ? parent : -1;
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
    if (parent_of(entry.path() / "stat") == self) children.push_back(pid);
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
