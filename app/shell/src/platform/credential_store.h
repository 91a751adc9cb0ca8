#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovalin::platform {

// One entry of the system's credential store, named by service and account.
struct CredentialEntry {
  std::string_view service;
  std::string_view account;
};

// The system's store of secrets, safe to use from any thread. Failures are texts that never
// contain a secret.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The entry's secret; none when there is no such entry; a failure when the store cannot be read.
  virtual Result<std::optional<std::string>> read(const CredentialEntry& entry) = 0;
  // Creates the entry, or replaces its secret.
  virtual Status write(const CredentialEntry& entry, std::string_view secret) = 0;
  // Removes the entry; an entry that is not there counts as removed.
  virtual Status remove(const CredentialEntry& entry) = 0;
};

}  // namespace tovalin::platform
