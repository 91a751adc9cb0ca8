/*
 * Holds the process-wide credential store behind a mutex. Until a store is installed, or after a
 * null one is installed, a placeholder answers every operation with the failure "no credential
 * store is available".
 */
#include "platform/credential_store.h"

#include <mutex>

namespace tovalin::platform {
namespace {

class NoCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const CredentialEntry&) override { return unavailable(); }
  Status write(const CredentialEntry&, std::string_view) override { return unavailable(); }
  Status remove(const CredentialEntry&) override { return unavailable(); }

 private:
  static std::unexpected<std::string> unavailable() {
    return fail("no credential store is available");
  }
};

std::mutex installed_mutex;
std::shared_ptr<CredentialStore> installed = std::make_shared<NoCredentialStore>();

}  // namespace

void set_credential_store(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(installed_mutex);
  installed = store ? std::move(store) : std::make_shared<NoCredentialStore>();
}

std::shared_ptr<CredentialStore> credential_store() {
  std::lock_guard lock(installed_mutex);
  // Callers get their own shared pointer, so a store already handed out keeps working even if
  // another is installed meanwhile.
  return installed;
}

}  // namespace tovalin::platform
