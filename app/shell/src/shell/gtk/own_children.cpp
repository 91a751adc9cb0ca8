#include "shell/gtk/own_children.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>
#include <string>

#include "base/child_process.h"

#include "platform/linux/process_record.h"

namespace tovalin::shell::gtk {
namespace {

pid_t parent_of(pid_t pid) {
  auto record = platform::linux_os::process_record(pid);
  return record ? record->parent : -1;
}

// A child and its process descriptor, which turns readable when the child ends (invalid when it
// could not be opened: the child has been reaped already).
struct Ending {
  pid_t pid;
  UniqueFd fd;
};

// Reaps `child` if it has ended; true when it is gone (reaped here, or by someone else).
bool reaped(const Ending& child) {
  pid_t result = ::waitpid(child.pid, nullptr, WNOHANG);
  return result == child.pid || (result < 0 && errno == ECHILD);
}

// Waits until one of `children` may have ended, or `deadline`; false once the deadline has come.
bool wait_for_an_end(const std::vector<Ending>& children,
                     std::chrono::steady_clock::time_point deadline) {
  std::vector<pollfd> watched;
  // One without a descriptor is looked at whenever another ends, and at the deadline.
  for (const auto& child : children) {
    if (child.fd) watched.push_back({child.fd.get(), POLLIN, 0});
  }
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  int timeout = static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX));
  // An interruption only looks again.
  (void)::poll(watched.data(), watched.size(), timeout);
  return true;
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
  std::vector<Ending> children;
  for (pid_t pid : own_children()) {
    children.push_back({pid, open_process_fd(pid)});
    ::kill(pid, SIGTERM);
  }
  const auto deadline = std::chrono::steady_clock::now() + grace;
  do {
    std::erase_if(children, reaped);
  } while (!children.empty() && wait_for_an_end(children, deadline));
  for (const auto& child : children) {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
  }
}

}  // namespace tovalin::shell::gtk
