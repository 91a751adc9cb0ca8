#pragma once

#include <string_view>

#include "base/result.h"
#include "platform/credential_store.h"
#include "upload/records.h"

namespace tovalin {

// The bodies of the service commands that use the stored settings, loaded afresh at every call;
// sign-in and registration are upload::login and upload::register_account themselves.

// Deletes the account at the service, then clears the stored API key.
Status delete_account(platform::CredentialStore& credentials, std::string_view password);

Result<upload::ListResponse> list_uploads(platform::CredentialStore& credentials);
Result<upload::QuotaResponse> check_quota(platform::CredentialStore& credentials);
// Deletes one upload and answers the quota that remains.
Result<upload::QuotaResponse> delete_upload(platform::CredentialStore& credentials,
                                            std::string_view file_id);

}  // namespace tovalin
