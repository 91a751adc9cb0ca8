#include "platform/linux/process_record.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace tovalin::platform::linux_os {

std::optional<ProcessRecord> process_record(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name, the 2nd field, is in parentheses and may hold anything, spaces and
  // parentheses included: the other fields are read after its last ')'.
  auto name_end = text.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(name_end + 1));
  ProcessRecord record;
  std::string skipped;
  fields >> skipped >> record.parent;  // the 3rd and 4th
  for (int field = 5; field < 14; ++field) fields >> skipped;
  fields >> record.user_ticks >> record.system_ticks;  // the 14th and 15th
  if (!fields) return std::nullopt;
  return record;
}

}  // namespace tovalin::platform::linux_os
