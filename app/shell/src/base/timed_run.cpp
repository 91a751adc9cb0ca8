/*
 * Runs a command and gathers its piped output. Readers starts one PipeReader per piped stream
 * right after spawning. The caller then waits on the child, with or without a deadline, and either
 * joins the readers into a CommandOutput or detaches them when the run fails.
 */
#include "base/timed_run.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "base/pipe_reader.h"

namespace tovalin {
namespace {

struct Readers {
  std::optional<PipeReader> out;
  std::optional<PipeReader> err;

  // The streams are taken before any wait, so a child that fills its pipe keeps being read and
  // does not stall.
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

}  // namespace

Result<CommandOutput> output_with_timeout(const Command& command, std::uint64_t seconds,
                                          const Clock& clock) {
  auto child = Child::spawn(command);
  if (!child) return fail(child.error());
  Readers readers(*child, command);
  // Limits beyond a century mean no limit; the clock's after() says so for any span past one.
  constexpr std::uint64_t kPastACentury = 101ull * 365 * 24 * 3600;
  // For example, 10 stays 10 s, while UINT64_MAX is cut to 101 years, which after() treats as no
  // limit. The cap also keeps the cast to int64 from overflowing.
  auto limit = std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, kPastACentury)));
  auto status = child->wait_until(clock, clock.after(limit));
  if (!status) {
    readers.abandon();
    return fail(status.error());
  }
  if (auto exited = *status) return readers.finish(*exited);
  // Both failures are ignored: the child may have ended meanwhile.
  (void)child->kill();
  (void)child->wait();
  // The readers are detached rather than joined, so the failure is returned without waiting for
  // the pipes to close.
  readers.abandon();
  return fail(fmt::format(
      "capture process timed out after {}s (usually means macOS is denying screen recording "
      "access)",
      seconds));
}

Result<CommandOutput> output_to_end(const Command& command) {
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
