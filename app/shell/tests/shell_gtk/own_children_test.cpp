// What a program that replaces itself leaves behind: nothing.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

#include "shell/gtk/own_children.h"

// The process environment from POSIX, passed on so that each spawned shell inherits it.
extern char** environ;

namespace tovalin::shell::gtk {
namespace {

// Runs `script` with /bin/sh -c and returns its pid; a failed spawn is recorded as a test failure
// and leaves -1.
pid_t start(const char* script) {
  pid_t pid = -1;
  const char* argv[] = {"/bin/sh", "-c", script, nullptr};
  EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  return pid;
}

// Whether `pid` ignores SIGTERM, by the mask of ignored signals the system shows for it.
bool ignores_term(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigIgn:")) {
      // SigIgn is a hex mask in which bit n - 1 stands for signal n, so shifting by SIGTERM - 1
      // brings SIGTERM's bit to the bottom.
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
  }
  return false;
}

TEST(OwnChildren, EndsRunningStubbornAndExitedChildrenAndReapsThemAll) {
  const pid_t running = start("exec sleep 30");
  const pid_t stubborn = start("trap '' TERM; while :; do sleep 1; done");
  const pid_t exited = start("exit 3");
  siginfo_t ended{};
  // Waits until the exited one is a zombie, and leaves it one.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(exited), &ended, WEXITED | WNOWAIT), 0);
  // Polls for up to 10 s until the shell has set its trap, so the child really ignores SIGTERM
  // before end_own_children runs.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !ignores_term(stubborn) && std::chrono::steady_clock::now() < until;) {
    ::sched_yield();
  }
  ASSERT_TRUE(ignores_term(stubborn)) << "the stubborn one set its trap";

  auto found = own_children();
  std::sort(found.begin(), found.end());
  std::vector<pid_t> started{running, stubborn, exited};
  std::sort(started.begin(), started.end());
  EXPECT_EQ(found, started);

  const auto begin = std::chrono::steady_clock::now();
  // A grace of 500 ms: a child that ignores SIGTERM outlives this grace and is then killed.
  end_own_children(std::chrono::milliseconds(500));
  const auto took = std::chrono::steady_clock::now() - begin;

  EXPECT_TRUE(own_children().empty()) << "no child is left, not even as a zombie";
  for (pid_t pid : started) {
    errno = 0;
    // waitpid failing with ECHILD shows that the pid was already reaped and is no longer a child
    // of this process.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << pid;
    EXPECT_EQ(errno, ECHILD) << "already reaped: " << pid;
  }
  // The lower bound allows 50 ms of timer slack below the 500 ms grace.
  EXPECT_GE(took, std::chrono::milliseconds(450)) << "the stubborn one had its grace";
  EXPECT_LT(took, std::chrono::seconds(3)) << "and was killed after it";
}

TEST(OwnChildren, NothingToEndReturnsAtOnce) {
  const auto begin = std::chrono::steady_clock::now();
  // With no children there is nothing to wait for, so even a 5 s grace must end well within 1 s.
  end_own_children(std::chrono::seconds(5));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
}

}  // namespace
}  // namespace tovalin::shell::gtk
