#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovalin::testing {

// A fresh folder of this user's only under the system's temporary directory, removed with
// everything in it at the end of the test, also when the test took its own permissions away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable (or unsets it, for none) for the scope's life and puts the old
// value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Sets the process's umask for the scope's life and puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// The bytes of the file at `path`; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path);

// Replaces the file at `path` with `bytes`.
void write_text(const std::filesystem::path& path, const std::string& bytes);

// The permission bits of the file at `path` (not following a link), or -1 when there is none.
inline int file_mode(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Writes `body` as an executable /bin/sh script.
void write_script(const std::filesystem::path& path, const std::string& body);

// Waits up to `seconds` for `done`; true when it came.
template <class F>
bool eventually(F&& done, double seconds = 20) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The processes whose parent is this process, zombies included.
std::vector<pid_t> child_processes();

// Waits up to `seconds` for every child of this process to be gone; true when none is left.
bool no_children_within(double seconds);

}  // namespace tovalin::testing
