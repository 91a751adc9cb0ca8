// Linux keeps a process's processor time in /proc/PID/stat: user and system time in clock ticks,
// the 14th and 15th fields, counted after the name, which is in parentheses and may hold spaces.
#include "platform/process_usage.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tovalin::platform {

std::optional<std::chrono::nanoseconds> processor_time(int pid) {
  std::ifstream record("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
  auto name_end = text.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(name_end + 1));
  std::string skipped;
  // From the state (the 3rd field) to the last before the user time.
  for (int field = 3; field < 14; ++field) fields >> skipped;
  unsigned long long user = 0, system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<long long>((user + system) * 1000000000ull /
                                                         static_cast<unsigned long long>(ticks)));
}

}  // namespace tovalin::platform
