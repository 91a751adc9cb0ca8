/*
 * Deletes the signed-in account on the service, then signs out locally by clearing the stored key
 * and saving the settings.
 */
#include "main/service_bodies.h"
#include "settings/settings.h"
#include "upload/account.h"

namespace tovalin {

Status delete_account(platform::CredentialStore& credentials, std::string_view password) {
  Settings settings = load_settings_inner(credentials);
  if (settings.server_url.empty() || settings.api_key.empty()) return fail("Not signed in");
  if (password.empty()) return fail("Password is required");
  // A failed deletion returns before the key is cleared, so the user stays signed in.
  if (auto deleted = upload::delete_account(settings, password); !deleted) return deleted;
  settings.api_key.clear();
  return save_settings(credentials, std::move(settings));
}

}  // namespace tovalin
