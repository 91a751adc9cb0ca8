/*
 * Implements platform::CredentialStore over a std::map keyed by service and account, for tests
 * that need a store they can inspect and make fail. Every method takes the one mutex, so threads
 * may share an instance. fail_reads makes read fail, and fail_changes makes write and remove fail
 * before the map is touched. peek reads the map directly whatever the flags say.
 */
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.h"

namespace tovalin::testing {

// A credential store in memory whose reads or changes can be made to fail.
class MemoryCredentialStore final : public platform::CredentialStore {
 public:
  Result<std::optional<std::string>> read(const platform::CredentialEntry& entry) override {
    std::lock_guard lock(mutex_);
    if (fail_reads) return fail("store locked");
    auto found = entries_.find(key(entry));
    // An absent entry is a successful read of nullopt, not a failure.
    if (found == entries_.end()) return std::nullopt;
    return found->second;
  }
  Status write(const platform::CredentialEntry& entry, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    if (fail_changes) return fail("store refused the change");
    // Writing an existing service and account replaces its secret.
    entries_[key(entry)] = std::string(secret);
    return {};
  }
  Status remove(const platform::CredentialEntry& entry) override {
    std::lock_guard lock(mutex_);
    if (fail_changes) return fail("store refused the change");
    // Erasing an absent key changes nothing, so removing twice succeeds.
    entries_.erase(key(entry));
    return {};
  }

  std::optional<std::string> peek(const platform::CredentialEntry& entry) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key(entry));
    return found == entries_.end() ? std::nullopt : std::optional(found->second);
  }

  bool fail_reads = false;
  bool fail_changes = false;

 private:
  static std::pair<std::string, std::string> key(const platform::CredentialEntry& entry) {
    return {std::string(entry.service), std::string(entry.account)};
  }
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
};

}  // namespace tovalin::testing
