#pragma once

#include <future>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace tovalin {

// Reads one pipe to its end on a thread of its own. A read error ends the reading and keeps the
// bytes read before it. A reader moves only into a new one: assigning over a reader whose thread
// still runs would end the program.
class PipeReader {
 public:
  explicit PipeReader(UniqueFd fd);
  PipeReader(PipeReader&&) = default;
  PipeReader& operator=(PipeReader&&) = delete;
  ~PipeReader();

  // Waits for the end of the pipe; a reader that failed contributes no bytes.
  std::string join();
  // Leaves the reader to end by itself; what it reads is discarded.
  void detach();

 private:
  std::thread thread_;
  std::future<std::string> bytes_;
};

}  // namespace tovalin
