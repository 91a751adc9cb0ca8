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

}  // namespace

void remember_command_line(int argc, char** argv) { arguments().assign(argv, argv + argc); }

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
  execv("/proc/self/exe", argv.data());
  std::perror("relaunch failed");
  std::_Exit(1);
}

}  // namespace gtk
}  // namespace tovalin::shell
