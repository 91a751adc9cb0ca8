/*
 * These are the service command bodies that need a signed-in account. Each one loads the settings
 * afresh, refuses when the server URL or API key is empty, and otherwise passes the settings to
 * the upload library.
 */
#include "main/service_bodies.h"
#include "settings/settings.h"
#include "upload/library.h"

namespace tovalin {
namespace {

// The stored settings, or the refusal to send anything while signed out.
Result<Settings> signed_in_settings(platform::CredentialStore& credentials) {
  Settings settings = load_settings_inner(credentials);
  // Both values must be non-empty; either one missing gives the same message.
  if (settings.server_url.empty() || settings.api_key.empty()) {
    return fail("Server URL and API key must be configured");
  }
  return settings;
}

}  // namespace

Result<upload::ListResponse> list_uploads(platform::CredentialStore& credentials) {
  auto settings = signed_in_settings(credentials);
  if (!settings) return fail(settings.error());
  return upload::list_uploads(*settings);
}

Result<upload::QuotaResponse> check_quota(platform::CredentialStore& credentials) {
  auto settings = signed_in_settings(credentials);
  if (!settings) return fail(settings.error());
  return upload::check_quota(*settings);
}

Result<upload::QuotaResponse> delete_upload(platform::CredentialStore& credentials,
                                            std::string_view file_id) {
  auto settings = signed_in_settings(credentials);
  if (!settings) return fail(settings.error());
  auto deleted = upload::delete_upload(*settings, file_id);
  if (!deleted) return fail(deleted.error());
  // The reply from the delete is reduced to its used and limit values, answered as a
  // QuotaResponse.
  return upload::QuotaResponse{deleted->used, deleted->limit};
}

}  // namespace tovalin
