#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/app_config.h"
#include "updater/fetch.h"
#include "updater/minisign.h"
#include "updater/staged_file.h"
#include "updater/update_description.h"

namespace tovalin::updater {

// A description longer than this is not an update description.
inline constexpr std::size_t kMaxDescriptionBytes = 1u << 20;
// Received bytes are reported in parts of at least this size (the last part may be smaller), so
// that a fast download sends the page a few hundred progress messages, not tens of thousands.
inline constexpr std::size_t kProgressPart = 64u << 10;

struct UpdaterSettings {
  SemanticVersion current;
  std::vector<std::string> endpoints;  // tried in order until one answers
  Result<PublicKey> key = fail("no update key is configured");
  std::filesystem::path installed_program;  // the file that an update replaces
  FetchLimits limits;
};

// A package on its way in: its bytes go into a file beside the installed program and through the
// signature check as they arrive, in one pass.
class IncomingPackage {
 public:
  static Result<IncomingPackage> beside(const std::filesystem::path& installed_program);
  Status add(std::span<const std::byte> bytes);
  // Checks the signature over everything added and only when it holds puts the package in the
  // program's place. Dropped without this, the package leaves nothing behind.
  Status install(const Signature& signature, const PublicKey& key);

 private:
  explicit IncomingPackage(StagedFile staged) : staged_(std::move(staged)) {}
  StagedFile staged_;
  SignatureCheck check_;
};

// What an installation reports: the download's start and its parts, then, once the package is
// verified and in the program's place, that it has finished.
struct InstallEvents {
  std::function<void(std::optional<std::uint64_t> total)> started = {};
  std::function<void(std::uint64_t part)> progress = {};
  std::function<void()> finished = {};
};

// The newer version that the first answering endpoint describes, or none when it describes no
// newer version.
Result<std::optional<UpdateDescription>> check_for_update(const UpdaterSettings& settings);

// Downloads `package` into a file beside the installed program while checking its signature,
// then, and only when the signature holds, puts it in the program's place. On any failure the
// installed program stays as it was and nothing else is left on disk.
Status download_and_install(const UpdaterSettings& settings, const UpdatePackage& package,
                            const InstallEvents& events);

}  // namespace tovalin::updater
