#include "shell/gtk/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "shell/gtk/own_children.h"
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

std::filesystem::path installed_program_path() { return program_path(); }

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

Status can_relaunch() {
  if (program_path().empty()) return fail("cannot find the program's file to start it again");
  if (::access(program_path().c_str(), X_OK) != 0) {
    return fail(fmt::format("cannot start {} again: {}", program_path(),
                            std::system_category().message(errno)));
  }
  return {};
}

void relaunch_program() {
  end_own_children(std::chrono::seconds(2));
  std::vector<char*> argv;
  for (auto& argument : arguments()) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(program_path().empty() ? "/proc/self/exe" : program_path().c_str(), argv.data());
  std::perror("relaunch failed");
  std::_Exit(1);
}

}  // namespace gtk
}  // namespace tovalin::shell
