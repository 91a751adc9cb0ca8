/*
 * Tests `output_with_timeout` and `output_to_end` against `/bin/sh` scripts. It covers exit status
 * and captured bytes for piped and null outputs, and the kill and error text when a limit passes
 * on a fake clock. It also covers draining more standard error than a pipe holds, the system's
 * text when a program cannot start, and a run with no limit.
 */
#include "base/timed_run.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/fake_clock.h"
#include "support/test_env.h"

namespace tovalin::capture {
namespace {

// Standard input is always null, so no script can block reading it; standard output and error are
// piped unless a case says otherwise.
Command shell(std::string script, Stdio out = Stdio::Piped, Stdio err = Stdio::Piped) {
  return Command{"/bin/sh", {"-c", std::move(script)}, Stdio::Null, out, err};
}

TEST(TimedRun, ReportsExitStatusAndPipedOutputs) {
  struct Case {
    std::string script;
    Stdio out, err;
    std::optional<int> code;
    std::string stdout_bytes, stderr_bytes;
  };
  // A stream set to `Null` yields empty bytes even though the script writes to it. A script that
  // kills itself with signal 9 has no exit code.
  const Case cases[] = {
      {"printf out; printf err >&2; exit 3", Stdio::Piped, Stdio::Piped, 3, "out", "err"},
      {"printf out; printf err >&2", Stdio::Null, Stdio::Piped, 0, "", "err"},
      {"printf out; printf err >&2", Stdio::Piped, Stdio::Null, 0, "out", ""},
      {"kill -9 $$", Stdio::Piped, Stdio::Piped, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    auto output = output_with_timeout(shell(c.script, c.out, c.err), 10, SteadyClock{});
    ASSERT_TRUE(output) << c.script << ": " << output.error();
    EXPECT_EQ(output->status.code(), c.code) << c.script;
    EXPECT_EQ(output->stdout_bytes, c.stdout_bytes) << c.script;
    EXPECT_EQ(output->stderr_bytes, c.stderr_bytes) << c.script;
  }
  // Each run must also have reaped its child.
  EXPECT_TRUE(testing::no_children_within(1));
}

TEST(TimedRun, KillsAProgramThatOutlivesItsLimit) {
  testing::FakeClock clock;
  // The fake clock runs while `time_flies` lives, so the 1-second limit passes without real
  // waiting; the check below bounds real time far under `sleep`'s 60 seconds.
  testing::TimeFlies time_flies(clock);
  auto started = std::chrono::steady_clock::now();
  auto output = output_with_timeout(shell("exec sleep 60"), 1, clock);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(),
            "capture process timed out after 1s (usually means macOS is denying screen recording "
            "access)");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // An empty list means the killed child was also waited for.
  EXPECT_TRUE(testing::child_processes().empty()) << "the timed-out child was not waited for";
}

TEST(TimedRun, DrainsMoreStandardErrorThanAPipeHolds) {
  // If standard error were read only after the child ended, the child would block writing these
  // bytes once the pipe filled and would never print "done".
  auto output =
      output_with_timeout(shell("head -c 3000000 /dev/zero >&2; printf done"), 20, SteadyClock{});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stderr_bytes.size(), 3000000u);
  EXPECT_EQ(output->stdout_bytes, "done");
}

TEST(TimedRun, FailsWithTheSystemsTextWhenTheProgramCannotStart) {
  auto output = output_with_timeout(
      Command{"/nonexistent/program", {}, Stdio::Null, Stdio::Null, Stdio::Null}, 10,
      SteadyClock{});
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), "No such file or directory (os error 2)");
}

TEST(TimedRun, RunsToTheEndWithoutALimit) {
  // A nonzero exit is still a successful result that carries status 1.
  auto output = output_to_end(shell("sleep 0.2; printf late >&2; exit 1"));
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->status.code(), 1);
  EXPECT_EQ(output->stderr_bytes, "late");
}

}  // namespace
}  // namespace tovalin::capture
