#include "main/service_bodies.h"
#include "settings/settings.h"
#include "upload/account.h"

namespace tovalin {

Result<upload::AuthResponse> login_account(std::string_view server_url, std::string_view email,
                                           std::string_view password) {
  return upload::login(server_url, email, password);
}

Result<upload::AuthResponse> register_account(std::string_view server_url, std::string_view email,
                                              std::string_view password) {
  return upload::register_account(server_url, email, password);
}

Status delete_account(std::string_view password) {
  Settings settings = load_settings_inner();
  if (settings.server_url.empty() || settings.api_key.empty()) return fail("Not signed in");
  if (password.empty()) return fail("Password is required");
  if (auto deleted = upload::delete_account(settings, password); !deleted) return deleted;
  settings.api_key.clear();
  return save_settings(std::move(settings));
}

}  // namespace tovalin
