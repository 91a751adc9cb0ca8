#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/os_error.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace tovalin {

// What one standard stream of a child is connected to.
enum class Stdio { Inherit, Null, Piped };

// A prepared command: the program (a bare name is looked up on the search path), its arguments in
// order, and the disposition of each standard stream.
struct Command {
  std::filesystem::path program;
  std::vector<std::string> args;
  Stdio stdin_mode = Stdio::Inherit;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;
  // "NAME=value" entries the child gets over this process's own environment.
  std::vector<std::string> environment = {};
  // When not 0, the child's nice value: a child above the program's own gives way to its threads.
  int niceness = 0;
};

// How a child ended, as waitpid reports it.
class ExitStatus {
 public:
  explicit ExitStatus(int wait_status) : wait_status_(wait_status) {}
  bool success() const { return code() == 0; }
  // The exit code, or none when a signal ended the child.
  std::optional<int> code() const;
  // "exit status: 1" or "signal: 9 (SIGKILL)".
  std::string describe() const;

 private:
  int wait_status_;
};

// A running child process, held by its process descriptor, so that its end is waited for without
// polling and a signal never reaches another process that took its number. Dropping it closes the
// stream handles it still holds; a child nobody waited for is then reaped in the background, so it
// never lingers as a zombie.
class Child {
 public:
  // Fails with the system's text when the program cannot be started.
  static Result<Child> spawn(const Command& command);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t id() const { return pid_; }

  // The parent's ends of the piped streams; empty when not piped or already taken.
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Asks without blocking whether the child has ended. A moved-from Child has no process: asking
  // it fails.
  Result<std::optional<ExitStatus>> try_wait();
  // Waits until the child has ended or `deadline` has come on `clock`; none when it still runs.
  // Fails on a moved-from Child.
  Result<std::optional<ExitStatus>> wait_until(const Clock& clock, Clock::time_point deadline);
  // Sends SIGKILL; after the child has been waited for, or on a moved-from Child, this does
  // nothing.
  Status kill();
  // Fails on a moved-from Child.
  Result<ExitStatus> wait();

 private:
  Child(pid_t pid, UniqueFd pidfd, UniqueFd in, UniqueFd out, UniqueFd err)
      : pid_(pid),
        pidfd_(std::move(pidfd)),
        stdin_(std::move(in)),
        stdout_(std::move(out)),
        stderr_(std::move(err)) {}
  void release();

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  std::optional<ExitStatus> status_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

// A descriptor of the process `pid` (any of this user's), which turns readable when it ends;
// invalid, with errno set, when it cannot be opened.
UniqueFd open_process_fd(pid_t pid);

}  // namespace tovalin
