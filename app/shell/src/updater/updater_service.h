#pragma once

#include <filesystem>
#include <memory>

#include "shell/platform_service.h"

namespace tovalin::updater {

// The shell's updater service ("plugin:updater|..."): "check" asks the configured endpoints for a
// newer version and answers null or {rid, currentVersion, version, date, body};
// "download_and_install" with {rid, onEvent} installs that update over `installed_program`,
// reporting {event: "Started", data: {contentLength}}, {event: "Progress", data: {chunkLength}}
// and {event: "Finished"} on the channel `onEvent`. Its settings are the configuration's
// "endpoints" and "pubkey".
std::unique_ptr<shell::PlatformService> make_updater_service(
    std::filesystem::path installed_program);

}  // namespace tovalin::updater
