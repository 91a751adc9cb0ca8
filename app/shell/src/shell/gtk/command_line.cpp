#include "shell/gtk/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/services.h"

namespace tovalin::shell {
namespace {

std::vector<std::string>& arguments() {
  static std::vector<std::string> saved;
  return saved;
}

// The program's file as it was at start: an update replaces the file under this path, and the
// relaunch must start the new one, not the running one's old file.
std::string& program_path() {
  static std::string path;
  return path;
}

}  // namespace

void remember_command_line(int argc, char** argv) {
  arguments().assign(argv, argv + argc);
  if (char* resolved = realpath("/proc/self/exe", nullptr)) {
    program_path() = resolved;
    std::free(resolved);
  }
}

namespace gtk {

bool command_line_has(std::string_view flag) {
  for (const auto& argument : arguments()) {
    if (argument == flag) return true;
  }
  return false;
}

void relaunch_program() {
  std::vector<char*> argv;
  for (auto& argument : arguments()) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(program_path().empty() ? "/proc/self/exe" : program_path().c_str(), argv.data());
  std::perror("relaunch failed");
  std::_Exit(1);
}

}  // namespace gtk
}  // namespace tovalin::shell
