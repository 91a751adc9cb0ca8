/*
 * Checks two things about Child. After a move, the moved-from object's kill reports success while
 * its try_wait and wait report failure, and the moved-to Child still owns the running sleep. A
 * spawned program also sees no inherited descriptor above the standard three.
 */
#include "capture/child_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "capture/timed_run.h"

namespace tovalin::capture {
namespace {

TEST(Child, AMovedFromChildNeitherSignalsNorReapsAnyProcess) {
  auto spawned = Child::spawn(Command{"sleep", {"30"}, Stdio::Null, Stdio::Null, Stdio::Null});
  ASSERT_TRUE(spawned) << spawned.error();
  Child sleeper = std::move(*spawned);

  EXPECT_TRUE(spawned->kill());
  EXPECT_FALSE(spawned->try_wait());
  EXPECT_FALSE(spawned->wait());

  auto running = sleeper.try_wait();
  ASSERT_TRUE(running) << running.error();
  EXPECT_FALSE(*running) << "the sleeper ended";

  ASSERT_TRUE(sleeper.kill());
  auto ended = sleeper.wait();
  ASSERT_TRUE(ended) << ended.error();
  // Ended by the kill, the process has no exit code.
  EXPECT_EQ(ended->code(), std::nullopt);
}

TEST(Child, GetsOnlyTheStandardStreams) {
  int open_fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GT(open_fd, STDERR_FILENO);
  // $$ is the shell's own pid, so the path exists only if the child inherited the descriptor.
  std::string script =
      "test -e /proc/$$/fd/" + std::to_string(open_fd) + " && echo open || echo closed";
  auto output = output_with_timeout(
      Command{"/bin/sh", {"-c", script}, Stdio::Null, Stdio::Piped, Stdio::Null}, 10);
  ::close(open_fd);
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_bytes, "closed\n");
}

}  // namespace
}  // namespace tovalin::capture
