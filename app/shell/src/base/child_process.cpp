#include "base/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace tovalin {
namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Spawn attributes that give the child default signal handling and an empty signal mask,
// whatever the calling thread blocks or ignores.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Connects the child's stream `target` as `mode` asks; returns the parent's end of a pipe.
Result<UniqueFd> connect_stream(FileActions& actions, int target, Stdio mode, UniqueFd& child_end) {
  if (mode == Stdio::Inherit) return UniqueFd();
  bool child_reads = target == STDIN_FILENO;
  if (mode == Stdio::Null) {
    posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                     child_reads ? O_RDONLY : O_WRONLY, 0);
    return UniqueFd();
  }
  auto pipe = make_pipe();
  if (!pipe) return fail(pipe.error());
  child_end = child_reads ? std::move(pipe->read) : std::move(pipe->write);
  posix_spawn_file_actions_adddup2(actions.get(), child_end.get(), target);
  return child_reads ? std::move(pipe->write) : std::move(pipe->read);
}

// Whether one of `entries` ("NAME=value") sets the variable of the entry `existing`.
bool replaced(const std::vector<std::string>& entries, std::string_view existing) {
  auto equals = existing.find('=');
  if (equals == std::string_view::npos) return false;
  auto name = existing.substr(0, equals + 1);
  return std::any_of(entries.begin(), entries.end(),
                     [&](const std::string& entry) { return entry.starts_with(name); });
}

}  // namespace

UniqueFd open_process_fd(pid_t pid) {
  // Called through syscall: the C library's header declares no C++ linkage for it.
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

std::optional<int> ExitStatus::code() const {
  if (WIFEXITED(wait_status_)) return WEXITSTATUS(wait_status_);
  return std::nullopt;
}

std::string ExitStatus::describe() const {
  if (auto exit_code = code()) return fmt::format("exit status: {}", *exit_code);
  int signal = WTERMSIG(wait_status_);
  const char* name = sigabbrev_np(signal);
  return name ? fmt::format("signal: {} (SIG{})", signal, name) : fmt::format("signal: {}", signal);
}

Result<Child> Child::spawn(const Command& command) {
  FileActions actions;
  UniqueFd child_in, child_out, child_err;
  auto in = connect_stream(actions, STDIN_FILENO, command.stdin_mode, child_in);
  if (!in) return fail(in.error());
  auto out = connect_stream(actions, STDOUT_FILENO, command.stdout_mode, child_out);
  if (!out) return fail(out.error());
  auto err = connect_stream(actions, STDERR_FILENO, command.stderr_mode, child_err);
  if (!err) return fail(err.error());
  // Only the three standard streams reach the child, whatever else this process has open.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  std::string program = command.program.string();
  std::vector<char*> argv;
  argv.push_back(program.data());
  std::vector<std::string> args = command.args;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment = command.environment;
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    if (!replaced(command.environment, *entry)) envp.push_back(*entry);
  }
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  SpawnAttributes attributes;
  pid_t pid = -1;
  int error = ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(),
                             envp.data());
  if (error != 0) return fail(os_error_text(error));
  UniqueFd pidfd = open_process_fd(pid);
  if (!pidfd) {
    // Without its descriptor the child could be neither waited for nor signalled safely.
    int open_error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fail(os_error_text(open_error));
  }
  // Set as the child begins: a program starts its threads only after loading its libraries, and
  // they inherit it. A failure is ignored: the child then runs at the program's own priority.
  if (command.niceness != 0) (void)::setpriority(PRIO_PROCESS, pid, command.niceness);
  return Child(pid, std::move(pidfd), std::move(*in), std::move(*out), std::move(*err));
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      status_(std::exchange(other.status_, std::nullopt)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    status_ = std::exchange(other.status_, std::nullopt);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Child::~Child() { release(); }

void Child::release() {
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  if (pid_ > 0 && !status_) {
    try {
      std::thread([pid = pid_] { ::waitpid(pid, nullptr, 0); }).detach();
    } catch (const std::system_error&) {
      // Without a thread the child stays a zombie until the program ends; nothing else is lost.
    }
  }
  pidfd_.reset();
  pid_ = -1;
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return fail("no child process");
  int wait_status = 0;
  pid_t answer;
  do {
    answer = ::waitpid(pid_, &wait_status, WNOHANG);
  } while (answer < 0 && errno == EINTR);
  if (answer < 0) return fail(os_error_text(errno));
  if (answer == 0) return std::nullopt;
  status_ = ExitStatus(wait_status);
  return status_;
}

Result<std::optional<ExitStatus>> Child::wait_until(const Clock& clock,
                                                    Clock::time_point deadline) {
  if (status_) return status_;
  if (pid_ <= 0) return fail("no child process");
  // The descriptor turns readable when the child ends; it is then reaped at once.
  (void)clock.wait_readable(pidfd_.get(), deadline);
  return try_wait();
}

Status Child::kill() {
  if (status_ || pid_ <= 0) return {};
  if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) != 0) {
    return fail(os_error_text(errno));
  }
  return {};
}

Result<ExitStatus> Child::wait() {
  stdin_.reset();
  if (status_) return *status_;
  if (pid_ <= 0) return fail("no child process");
  int wait_status = 0;
  pid_t answer;
  do {
    answer = ::waitpid(pid_, &wait_status, 0);
  } while (answer < 0 && errno == EINTR);
  if (answer < 0) return fail(os_error_text(errno));
  status_ = ExitStatus(wait_status);
  return *status_;
}

}  // namespace tovalin
