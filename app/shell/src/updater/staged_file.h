#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

#include "base/result.h"
#include "base/unique_fd.h"

namespace tovalin::updater {

// The new content of a file, written beside it in the same folder and put in its place in one
// step, so that the file under its name is always either the old one or the whole new one. Until
// it is committed, dropping it removes what was written.
class StagedFile {
 public:
  // Fails when `target` cannot be read or nothing can be written in its folder.
  static Result<StagedFile> create_beside(const std::filesystem::path& target);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  const std::filesystem::path& path() const { return path_; }

  Status write(std::span<const std::byte> bytes);
  // Flushes the content to disk, gives it the target's permission bits, renames it over the
  // target and flushes the folder, so that the rename survives a crash.
  Status commit();

 private:
  StagedFile(std::filesystem::path target, std::filesystem::path path, UniqueFd fd, unsigned mode);
  void discard();

  std::filesystem::path target_;
  std::filesystem::path path_;
  UniqueFd fd_;
  unsigned mode_ = 0;
};

}  // namespace tovalin::updater
