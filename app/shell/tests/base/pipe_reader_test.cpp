#include "base/pipe_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <type_traits>

namespace tovalin::capture {
namespace {

TEST(PipeReader, MovesIntoANewReaderOnlyAndKeepsReading) {
  // Assigning over a reader whose thread runs would call std::terminate.
  EXPECT_FALSE(std::is_move_assignable_v<PipeReader>);
  EXPECT_FALSE(std::is_copy_assignable_v<PipeReader>);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd write_end(fds[1]);
  PipeReader first(UniqueFd{fds[0]});
  PipeReader moved(std::move(first));
  ASSERT_EQ(::write(write_end.get(), "bytes", 5), 5);
  write_end.reset();
  EXPECT_EQ(moved.join(), "bytes");
}

}  // namespace
}  // namespace tovalin::capture
