/*
 * Tests `Child` against real `sleep` and `sh` processes. A moved-from `Child` must act on no
 * process, and `wait_until` must end at the child's exit or at a deadline read from a fake clock.
 * A spawned program must also see only the standard descriptors, the merged environment and the
 * nice value its `Command` asks for. Each test that leaves a sleeper running kills it and waits
 * for it, so no child outlives the test.
 */
#include "base/child_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/timed_run.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

namespace tovalin::capture {
namespace {

TEST(Child, AMovedFromChildNeitherSignalsNorReapsAnyProcess) {
  auto spawned = Child::spawn(Command{"sleep", {"30"}, Stdio::Null, Stdio::Null, Stdio::Null});
  ASSERT_TRUE(spawned) << spawned.error();
  Child sleeper = std::move(*spawned);

  // After the move only `sleeper` holds the process: `kill` on the emptied object succeeds and
  // does nothing, while `try_wait` and `wait` answer errors.
  EXPECT_TRUE(spawned->kill());
  EXPECT_FALSE(spawned->try_wait());
  EXPECT_FALSE(spawned->wait());

  // `try_wait` answers an optional status, empty while the process runs, so this shows the earlier
  // `kill` reached nothing.
  auto running = sleeper.try_wait();
  ASSERT_TRUE(running) << running.error();
  EXPECT_FALSE(*running) << "the sleeper ended";

  ASSERT_TRUE(sleeper.kill());
  auto ended = sleeper.wait();
  ASSERT_TRUE(ended) << ended.error();
  // A process ended by a signal has no exit code, so `code()` is empty.
  EXPECT_EQ(ended->code(), std::nullopt);
}

TEST(Child, AWaitEndsAtTheChildsEndOrAtItsDeadlineOnTheClock) {
  testing::FakeClock clock;  // never moved: only the child's end can end the first wait
  auto quick = Child::spawn(Command{"sh", {"-c", "exit 4"}, Stdio::Null, Stdio::Null, Stdio::Null});
  ASSERT_TRUE(quick) << quick.error();
  // The answer nests an optional status in a `Result`: an error fails the wait, and an empty
  // status means the deadline came first.
  auto ended = quick->wait_until(clock, clock.after(std::chrono::hours(1)));
  ASSERT_TRUE(ended) << ended.error();
  ASSERT_TRUE(*ended) << "the child's end was seen";
  EXPECT_EQ((*ended)->code(), 4);

  auto slow = Child::spawn(Command{"sleep", {"30"}, Stdio::Null, Stdio::Null, Stdio::Null});
  ASSERT_TRUE(slow) << slow.error();
  {
    // While `time_flies` is in scope the fake clock runs on its own, so the 10-second deadline
    // passes long before the 30-second sleep ends.
    testing::TimeFlies time_flies(clock);
    auto running = slow->wait_until(clock, clock.after(std::chrono::seconds(10)));
    ASSERT_TRUE(running) << running.error();
    EXPECT_FALSE(*running) << "the deadline came first";
  }
  ASSERT_TRUE(slow->kill());
  auto killed = slow->wait();
  ASSERT_TRUE(killed) << killed.error();
  EXPECT_EQ(killed->code(), std::nullopt);
}

TEST(Child, GetsOnlyTheStandardStreams) {
  // The descriptor must be above stderr, since 0 to 2 are open in any child; the script checks the
  // same number in its own `/proc` entry.
  int open_fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GT(open_fd, STDERR_FILENO);
  std::string script =
      "test -e /proc/$$/fd/" + std::to_string(open_fd) + " && echo open || echo closed";
  auto output = output_with_timeout(
      Command{"/bin/sh", {"-c", script}, Stdio::Null, Stdio::Piped, Stdio::Null}, 10,
      SteadyClock{});
  ::close(open_fd);
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_bytes, "closed\n");
}

TEST(Child, GetsThisProcesssEnvironmentWithTheCommandsEntriesOverIt) {
  testing::ScopedEnv kept("TOVALIN_TEST_KEPT", "kept");
  testing::ScopedEnv replaced("TOVALIN_TEST_REPLACED", "old");
  // `REPLACED` is overridden by the command's entry and `ADDED` comes only from it, while `KEPT`
  // is inherited; the `grep -c` count of 1 shows the replaced name appears once.
  auto output = output_with_timeout(
      Command{"/bin/sh",
              {"-c",
               "echo \"$TOVALIN_TEST_KEPT $TOVALIN_TEST_REPLACED $TOVALIN_TEST_ADDED\"; "
               "env | grep -c '^TOVALIN_TEST_REPLACED='"},
              Stdio::Null,
              Stdio::Piped,
              Stdio::Null,
              {"TOVALIN_TEST_REPLACED=new", "TOVALIN_TEST_ADDED=added"}},
      10, SteadyClock{});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_bytes, "kept new added\n1\n");
}

TEST(Child, RunsAtTheCommandsNiceValue) {
  // Niceness 0 leaves the child at this process's own priority, so it is compared with that; 7
  // must be applied exactly.
  for (int niceness : {0, 7}) {
    auto spawned =
        Child::spawn(Command{"sleep", {"30"}, Stdio::Null, Stdio::Null, Stdio::Null, {}, niceness});
    ASSERT_TRUE(spawned) << spawned.error();
    // `getpriority` can return -1 as a real value, so `errno` is cleared first and checked after
    // to tell that apart from a failure.
    errno = 0;
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(spawned->id())),
              niceness == 0 ? ::getpriority(PRIO_PROCESS, 0) : niceness);
    EXPECT_EQ(errno, 0);
    (void)spawned->kill();
    (void)spawned->wait();
  }
}

}  // namespace
}  // namespace tovalin::capture
