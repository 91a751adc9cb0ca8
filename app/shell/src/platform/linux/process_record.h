#pragma once

#include <cstdint>
#include <optional>

namespace tovalin::platform::linux_os {

// What the program reads of a process's record, /proc/PID/stat.
struct ProcessRecord {
  int parent = -1;
  std::uint64_t user_ticks = 0;  // processor time, in clock ticks
  std::uint64_t system_ticks = 0;
};

// None when the record cannot be read (the process has gone) or does not read as one.
std::optional<ProcessRecord> process_record(int pid);

}  // namespace tovalin::platform::linux_os
