#pragma once

#include <string_view>

#include "base/result.h"
#include "upload/records.h"

namespace tovalin {

// The bodies of the service commands. Sign-in and registration leave the settings alone; the
// others load them afresh at every call.
Result<upload::AuthResponse> login_account(std::string_view server_url, std::string_view email,
                                           std::string_view password);
Result<upload::AuthResponse> register_account(std::string_view server_url, std::string_view email,
                                              std::string_view password);
// Deletes the account at the service, then clears the stored API key.
Status delete_account(std::string_view password);

Result<upload::ListResponse> list_uploads();
Result<upload::QuotaResponse> check_quota();
// Deletes one upload and answers the quota that remains.
Result<upload::QuotaResponse> delete_upload(std::string_view file_id);

}  // namespace tovalin
