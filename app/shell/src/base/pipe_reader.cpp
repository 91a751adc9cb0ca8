/*
 * Drains one pipe on a thread of its own and hands the collected bytes back through a future,
 * which join() reads.
 */
#include "base/pipe_reader.h"

#include <cerrno>

namespace tovalin {
namespace {

std::string read_pipe_to_end(UniqueFd fd) {
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    // End of file, or a read error other than an interrupt, ends the read with the bytes gathered
    // so far.
    if (count <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace

PipeReader::PipeReader(UniqueFd fd) {
  std::packaged_task<std::string(UniqueFd)> task(read_pipe_to_end);
  bytes_ = task.get_future();
  thread_ = std::thread(std::move(task), std::move(fd));
}

PipeReader::~PipeReader() {
  if (thread_.joinable()) thread_.detach();
}

std::string PipeReader::join() {
  thread_.join();
  try {
    return bytes_.get();
  } catch (const std::exception&) {
    return {};
  }
}

void PipeReader::detach() { thread_.detach(); }

}  // namespace tovalin
