#include "base/timed_run.h"

#include <chrono>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/pipe_reader.h"

namespace tovalin {
namespace {

using Clock = std::chrono::steady_clock;

struct Readers {
  std::optional<PipeReader> out;
  std::optional<PipeReader> err;

  Readers(Child& child, const Command& command) {
    if (command.stdout_mode == Stdio::Piped) out.emplace(child.take_stdout());
    if (command.stderr_mode == Stdio::Piped) err.emplace(child.take_stderr());
  }
  CommandOutput finish(ExitStatus status) {
    std::string out_bytes = out ? out->join() : std::string();
    std::string err_bytes = err ? err->join() : std::string();
    return CommandOutput{status, std::move(out_bytes), std::move(err_bytes)};
  }
  void abandon() {
    if (out) out->detach();
    if (err) err->detach();
  }
};

Clock::time_point deadline_after(std::uint64_t seconds) {
  // Limits beyond a century mean "no limit" here and must not overflow the clock.
  constexpr std::uint64_t century = 100ull * 365 * 24 * 3600;
  if (seconds > century) return Clock::time_point::max();
  return Clock::now() + std::chrono::seconds(seconds);
}

}  // namespace

Result<CommandOutput> output_with_timeout(Command command, std::uint64_t seconds) {
  auto child = Child::spawn(command);
  if (!child) return fail(child.error());
  Readers readers(*child, command);
  auto deadline = deadline_after(seconds);
  for (;;) {
    auto status = child->try_wait();
    if (!status) {
      readers.abandon();
      return fail(status.error());
    }
    if (*status) return readers.finish(**status);
    if (Clock::now() >= deadline) {
      // Both failures are ignored: the child may have ended meanwhile.
      (void)child->kill();
      (void)child->wait();
      readers.abandon();
      return fail(fmt::format(
          "capture process timed out after {}s (usually means macOS is denying screen recording "
          "access)",
          seconds));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Result<CommandOutput> output_to_end(Command command) {
  auto child = Child::spawn(command);
  if (!child) return fail(child.error());
  Readers readers(*child, command);
  auto status = child->wait();
  if (!status) {
    readers.abandon();
    return fail(status.error());
  }
  return readers.finish(*status);
}

}  // namespace tovalin
