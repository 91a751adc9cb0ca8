#pragma once

#include <cstdint>
#include <string>

#include "base/child_process.h"
#include "base/clock.h"
#include "base/result.h"

namespace tovalin {

// What a finished program left: its exit status and the bytes of each piped output (empty for a
// stream that was not piped).
struct CommandOutput {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Runs `command` to its end, at most `seconds` long on `clock`. Every piped output is drained on a
// thread of its own while the program runs. On expiry the program is killed and waited for, and
// the run fails with "capture process timed out after {seconds}s (...)".
Result<CommandOutput> output_with_timeout(const Command& command, std::uint64_t seconds,
                                          const Clock& clock);

// Runs `command` to its end without a time limit, draining its piped outputs the same way.
Result<CommandOutput> output_to_end(const Command& command);

}  // namespace tovalin
