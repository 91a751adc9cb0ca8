#pragma once

#include <chrono>
#include <optional>

namespace tovalin::platform {

// The processor time a running process has used so far, all its threads together; none when the
// system does not tell (the process has gone, or its record cannot be read).
std::optional<std::chrono::nanoseconds> processor_time(int pid);

}  // namespace tovalin::platform
