#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tovalin::platform {

// The per-user configuration directory of an application, named by a reverse-domain qualifier, an
// organisation and the application's name. Under the XDG rules that is $XDG_CONFIG_HOME (when
// absolute), else $HOME/.config (HOME when set and not empty, else the account's home directory),
// followed by the application's name in lower case without spaces. None when no home directory
// can be found. Creates nothing.
std::optional<std::filesystem::path> config_dir(std::string_view qualifier,
                                                std::string_view organisation,
                                                std::string_view application);

}  // namespace tovalin::platform
