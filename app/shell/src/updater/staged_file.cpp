/*
 * Writes a replacement for a file into a hidden file in the same folder, then renames it over the
 * target on commit. create_beside records the target's permission bits and opens a uniquely named
 * file, write appends bytes to it, and commit sets the mode, flushes, closes, renames and flushes
 * the folder. Until commit clears path_, discard closes the descriptor and unlinks the file; the
 * destructor and move assignment both run discard. A moved-from object has an empty path, so
 * destroying it removes nothing.
 */
#include "updater/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/os_error.h"

namespace tovalin::updater {
namespace {

// Flushes the folder's own entries, so that a rename inside it reaches the disk and not only the
// file's data.
Status flush_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd)
    return fail(fmt::format("cannot open {}: {}", folder.string(), os_error_description(errno)));
  if (::fsync(fd.get()) != 0)
    return fail(fmt::format("cannot flush {}: {}", folder.string(), os_error_description(errno)));
  return {};
}

}  // namespace

Result<StagedFile> StagedFile::create_beside(const std::filesystem::path& target) {
  struct stat info {};
  // The target must exist: its permission bits are copied later, and a failing stat stops the
  // staging before any file is created.
  if (::stat(target.c_str(), &info) != 0) {
    return fail(fmt::format("cannot read {}: {}", target.string(), os_error_description(errno)));
  }
  auto folder = target.parent_path();
  // For the target /opt/app/tool the pattern is /opt/app/.tool.update-XXXXXX. Staying in the
  // target's folder keeps the later rename on one file system, where it replaces the target in one
  // step.
  std::string pattern = (folder / fmt::format(".{}.update-XXXXXX", target.filename().string()));
  // mkostemp rewrites the six X's in place, so afterwards pattern holds the name of the created
  // file.
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) {
    return fail(
        fmt::format("cannot write beside {}: {}", target.string(), os_error_description(errno)));
  }
  // Only the permission bits 07777 are kept; the file-type bits of st_mode are dropped.
  return StagedFile(target, pattern, std::move(fd), info.st_mode & 07777);
}

StagedFile::StagedFile(std::filesystem::path target, std::filesystem::path path, UniqueFd fd,
                       unsigned mode)
    : target_(std::move(target)), path_(std::move(path)), fd_(std::move(fd)), mode_(mode) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      mode_(other.mode_) {
  // Clearing the source's path keeps its destructor from unlinking the file that this object now
  // owns.
  other.path_.clear();
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    // Removes this object's own uncommitted file before taking over the other one's.
    discard();
    target_ = std::move(other.target_);
    path_ = std::move(other.path_);
    fd_ = std::move(other.fd_);
    mode_ = other.mode_;
    other.path_.clear();
  }
  return *this;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  fd_.reset();
  // Nothing to report to anyone: the update has failed already, for a reason of its own.
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

Status StagedFile::write(std::span<const std::byte> bytes) {
  if (!fd_) return fail("the update file is closed");
  while (!bytes.empty()) {
    // write may accept fewer bytes than asked; the loop advances past what was taken and retries a
    // call interrupted by a signal.
    ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("cannot write the update beside {}: {}", target_.string(),
                              os_error_description(errno)));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

Status StagedFile::commit() {
  if (!fd_) return fail("the update file is closed");
  auto failed = [&](std::string_view what) {
    return fail(
        fmt::format("cannot {} {}: {}", what, target_.string(), os_error_description(errno)));
  };
  // Each step must succeed before the next, so the name never points at content with the wrong
  // mode or not yet on disk. On a failure path_ stays set, and discard later removes the staged
  // file.
  if (::fchmod(fd_.get(), mode_) != 0) return failed("give the update the permissions of");
  if (::fsync(fd_.get()) != 0) return failed("flush the update beside");
  if (fd_.close() != 0) return failed("finish the update beside");
  if (::rename(path_.c_str(), target_.c_str()) != 0) return failed("replace");
  // After the rename the staged name no longer exists; clearing it keeps discard from unlinking
  // the target's new content. A failing folder flush is still reported, although the target has
  // already been replaced.
  path_.clear();
  return flush_folder(target_.parent_path());
}

}  // namespace tovalin::updater
