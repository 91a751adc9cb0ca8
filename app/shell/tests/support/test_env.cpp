/*
 * Helpers for tests: a temporary folder that removes itself, scoped environment variables,
 * whole-file reads and writes, shell scripts, and the children of this process as /proc lists
 * them. TempDir and ScopedEnv undo in their destructors what their constructors did, and
 * no_children_within polls child_processes through eventually until none is left.
 */
#include "test_env.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tovalin::testing {

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path() / "tovalin-test.XXXXXX";
  // mkdtemp replaces the six X's in place and makes the folder with mode 0700, so the pattern
  // string itself becomes the path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder: " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  // Nothing is left to tell of a folder that cannot be removed: the test has ended.
  std::error_code ignored;
  // Owner permissions go back on first, so remove_all can enter and empty folders that the test
  // made unreadable or unwritable.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
  // The old value is copied into old_ before setenv or unsetenv runs below, since those may change
  // what getenv's pointer shows.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void write_script(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  // owner_all replaces every bit, so the script ends up 0700, and only its owner can run it.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    auto name = entry.path().filename().string();
    // Only entries named by digits alone are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // pid (comm) state ppid ...; comm may hold blanks, so read after the last ')'.
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    pid_t parent = 0;
    // After the last ')', stat reads like " Z 1234 ...": the state, then the parent's pid. A
    // zombie child still has its entry and counts.
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
        parent == ::getpid()) {
      children.push_back(std::stoi(name));
    }
  }
  return children;
}

bool no_children_within(double seconds) {
  return eventually([] { return child_processes().empty(); }, seconds);
}

}  // namespace tovalin::testing
