#pragma once

#include <vector>

#include "http/curl_owners.h"
#include "http/session.h"

namespace tovalin::http {

// The parts as libcurl's multipart form for `curl`; a streamed part is read as the request goes
// out, and again from its start when libcurl sends the form anew (after a redirect).
CurlMime build_form(CURL* curl, const std::vector<FormPart>& parts);

}  // namespace tovalin::http
