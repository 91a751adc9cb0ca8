#pragma once

#include <string_view>

#include "base/result.h"
#include "settings/settings.h"
#include "upload/records.h"

namespace tovalin::upload {

// The exchanges on the user's uploads, with server_url and api_key of `settings`. Errors read
// "{prefix}{client text}" when no reply arrives, "Server error: {body}" for a failure status and
// "Parse error: error decoding response body" for a reply that is not the record.
Result<ListResponse> list_uploads(const Settings& settings);
Result<QuotaResponse> check_quota(const Settings& settings);
// `file_id` travels percent-encoded as one path segment.
Result<DeleteResponse> delete_upload(const Settings& settings, std::string_view file_id);

}  // namespace tovalin::upload
