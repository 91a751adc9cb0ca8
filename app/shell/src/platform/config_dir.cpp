/*
 * Finds the per-user configuration directory under the XDG rules. XDG_CONFIG_HOME is used when it
 * is absolute. Otherwise the path is the home directory plus ".config", where home is HOME or the
 * account's password-database entry. The application's name, lowercased with spaces dropped, is
 * appended.
 */
#include "platform/config_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace tovalin::platform {
namespace {

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it sets no limit, and 16384 bytes is used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // Fails on a lookup error, no entry for the user, or an empty home field.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || !*found->pw_dir) {
    return std::nullopt;
  }
  return found->pw_dir;
}

std::string folder_name(std::string_view application) {
  std::string name;
  for (char c : application) {
    // Only the ASCII space is dropped; for example, "Quessel Clone" becomes "quesselclone". Tabs
    // and other characters are kept.
    if (c != ' ') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

}  // namespace

// Only the application's name names the folder here; qualifier and organisation matter where the
// platform's convention joins them into it.
std::optional<std::filesystem::path> config_dir(std::string_view /*qualifier*/,
                                                std::string_view /*organisation*/,
                                                std::string_view application) {
  std::optional<std::filesystem::path> base;
  // A relative or empty XDG_CONFIG_HOME is ignored, and the home directory is used instead.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (auto home = home_dir()) {
    base = *home / ".config";
  } else {
    return std::nullopt;
  }
  return *base / folder_name(application);
}

}  // namespace tovalin::platform
