#include "settings/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>

#include <fmt/format.h>

#include "base/os_error.h"
#include "base/unique_fd.h"

namespace tovalin {
namespace {

// As many links as the kernel itself follows in one path.
constexpr int kMaxLinkHops = 40;

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A name in the target's directory that no other save uses at the same time.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() /
         fmt::format(".{}.{}-{}.tmp", target.filename().string(), ::getpid(), counter++);
}

// How a path that is not a regular file is named in a refusal.
const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string left_as_it_is(const std::filesystem::path& path, std::string_view why) {
  return fmt::format("{} {}; it was left as it is", path.string(), why);
}

// The file that a save of `path` replaces: `path` itself, or at the end of a chain of symbolic
// links the file it names. Only a regular file that its owner may read and write, or no file at
// all in place of `path` itself, may be replaced; anything else is refused before anything on
// disk changes.
Result<std::filesystem::path> replaceable_target(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) {
      if (errno != ENOENT) return fail(os_error_description(errno));
      if (at == path) return at;  // the first save creates the file
      // Creating a file where a dangling link points would write to a place nobody chose here.
      return fail(left_as_it_is(
          path, fmt::format("is a symbolic link to {}, which does not exist", at.string())));
    }
    if (S_ISLNK(info.st_mode)) {
      if (hops == kMaxLinkHops) return fail(os_error_description(ELOOP));
      std::error_code error;
      std::filesystem::path next = std::filesystem::read_symlink(at, error);
      if (error) return fail(error.message());
      at = next.is_absolute() ? next : at.parent_path() / next;
      continue;
    }
    if (S_ISDIR(info.st_mode)) return fail(os_error_description(EISDIR));
    if (!S_ISREG(info.st_mode)) {
      return fail(
          left_as_it_is(path, fmt::format("is {}, not a regular file", kind_of(info.st_mode))));
    }
    // The new file takes over these permissions: one its owner could not read would make every
    // later load give the built-in record.
    if ((info.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR)) {
      return fail(
          left_as_it_is(path, fmt::format("has the permissions {:04o}, which do not let its "
                                          "owner read and write it",
                                          info.st_mode & 07777)));
    }
    return at;
  }
}

// The new file is made in `dir`. The superuser passes every permission check, so a directory
// that grants writing to nobody counts as read-only for it too.
Status writable_directory(const std::filesystem::path& dir, const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return fail(os_error_description(errno));
  if (::access(dir.c_str(), W_OK) != 0) {
    if (errno != EACCES && errno != EROFS) return fail(os_error_description(errno));
  } else if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0) {
    return {};
  }
  return fail(left_as_it_is(
      path, fmt::format("cannot be saved: its directory {} is read-only", dir.string())));
}

// Temporary files of saves that were killed before their rename: their name says which process
// made them, and a process that no longer exists will never finish them. Best effort: a leftover
// that cannot be removed now is tried again at the next save.
void remove_abandoned_temporaries(const std::filesystem::path& target) {
  std::string prefix = fmt::format(".{}.", target.filename().string());
  std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    std::string_view middle(name);
    middle.remove_prefix(prefix.size());
    middle.remove_suffix(4);
    auto dash = middle.find('-');
    if (dash == std::string_view::npos) continue;
    pid_t pid = 0;
    unsigned counter = 0;
    auto pid_text = middle.substr(0, dash), counter_text = middle.substr(dash + 1);
    auto [pid_end, pid_error] = std::from_chars(pid_text.begin(), pid_text.end(), pid);
    auto [counter_end, counter_error] =
        std::from_chars(counter_text.begin(), counter_text.end(), counter);
    if (pid_error != std::errc{} || pid_end != pid_text.end() || counter_error != std::errc{} ||
        counter_end != counter_text.end() || pid <= 0 || pid == ::getpid()) {
      continue;
    }
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // its process may still finish it
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      ::unlink(entry.path().c_str());
    }
  }
}

}  // namespace

std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    return std::nullopt;
  }
  std::string content;
  char buffer[16384];
  while (true) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
    if (content.size() > max_bytes) return std::nullopt;  // it grew while being read
  }
}

Status replace_file(const std::filesystem::path& path, std::string_view text) {
  auto target = replaceable_target(path);
  if (!target) return fail(std::move(target.error()));
  std::filesystem::path dir = target->parent_path().empty() ? "." : target->parent_path();
  if (auto writable = writable_directory(dir, path); !writable) return writable;

  std::filesystem::path temporary;
  int fd = -1;
  do {
    temporary = temporary_beside(*target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) return fail(os_error_description(errno));

  UniqueFd file(fd);
  // The new file keeps the old one's permissions, as a file rewritten in place would; where they
  // cannot be carried over it keeps the default ones, which is no reason to fail the save.
  struct stat old {};
  if (::stat(target->c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    (void)::fchmod(file.get(), old.st_mode & 07777);
  }
  int error = 0;
  if (!write_all(file.get(), text) || ::fsync(file.get()) != 0) error = errno;
  if (file.close() != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target->c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return fail(os_error_description(error));
  }
  remove_abandoned_temporaries(*target);
  return {};
}

}  // namespace tovalin
