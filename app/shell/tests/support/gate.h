#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <filesystem>
#include <utility>

#include "base/unique_fd.h"

namespace tovalin::testing {

// A lock the test holds on a file of its own: a stand-in program given its path waits at it
// (`/usr/bin/flock PATH /bin/true`) until the test opens the gate, and passes at once afterwards.
class Gate {
 public:
  explicit Gate(std::filesystem::path path)
      : path_(std::move(path)), lock_(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_EQ(::flock(lock_.get(), LOCK_EX), 0) << path_;
  }
  const std::filesystem::path& path() const { return path_; }
  void open() { lock_.reset(); }

 private:
  std::filesystem::path path_;
  UniqueFd lock_;
};

}  // namespace tovalin::testing
