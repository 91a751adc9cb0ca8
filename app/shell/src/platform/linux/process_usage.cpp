/*
 * Converts a process's user and system clock ticks from /proc/PID/stat into nanoseconds of
 * processor time, giving none when the record or the tick rate cannot be read.
 */
#include "platform/process_usage.h"

#include <unistd.h>

#include "platform/linux/process_record.h"

namespace tovalin::platform {

std::optional<std::chrono::nanoseconds> processor_time(int pid) {
  auto record = linux_os::process_record(pid);
  long ticks = ::sysconf(_SC_CLK_TCK);
  if (!record || ticks <= 0) return std::nullopt;
  // Multiplying before dividing keeps fractions of a tick. For example, 250 ticks at 100 per
  // second gives 250 × 10^9 / 100 = 2.5 × 10^9 ns, which is 2.5 s.
  return std::chrono::nanoseconds(
      static_cast<long long>((record->user_ticks + record->system_ticks) * 1000000000ull /
                             static_cast<unsigned long long>(ticks)));
}

}  // namespace tovalin::platform
