#pragma once

#include <string_view>

#include "base/result.h"
#include "settings/settings.h"
#include "upload/records.h"

namespace tovalin::upload {

// Signs in at `server_url`; the error is the text the page shows ("All fields are required", the
// service's "error" message, "Login failed", "Login failed: {client text}", "Parse error: ...").
Result<AuthResponse> login(std::string_view server_url, std::string_view email,
                           std::string_view password);

// Creates an account; passwords under 6 characters (code points) are refused before sending.
Result<AuthResponse> register_account(std::string_view server_url, std::string_view email,
                                      std::string_view password);

// Deletes the signed-in account at the service, with the stored key and the password. Leaves the
// settings alone.
Status delete_account(const Settings& settings, std::string_view password);

}  // namespace tovalin::upload
