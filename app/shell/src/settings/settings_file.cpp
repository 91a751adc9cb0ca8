#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.h"
#include "platform/config_dir.h"
#include "settings/settings.h"
#include "settings/whole_file.h"

namespace tovalin {
namespace {

// Far beyond any settings record; a larger file is not read into memory at all, and a save that
// would write one is refused.
constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

std::filesystem::path in_created_dir(const std::filesystem::path& dir) {
  std::error_code ignored;  // a directory that cannot be created shows at the save
  std::filesystem::create_directories(dir, ignored);
  return dir / "settings.json";
}

std::optional<Settings> read_settings_file(const std::filesystem::path& path) {
  auto text = read_regular_file(path, kMaxSettingsFileBytes);
  if (!text) return std::nullopt;
  auto settings = parse_settings(*text);
  if (!settings) return std::nullopt;
  return std::move(*settings);
}

}  // namespace

std::filesystem::path settings_path() {
  if (const char* dir = std::getenv("TOVALIN_SETTINGS_DIR"); dir && is_utf8(dir)) {
    return in_created_dir(dir);
  }
  if (auto dir = platform::config_dir("com", "quessel-clone", "QuesselClone")) {
    return in_created_dir(*dir);
  }
  return "settings.json";
}

Settings load_settings_inner(platform::CredentialStore& credentials) {
  Settings settings = read_settings_file(settings_path()).value_or(Settings{});
  // A store that cannot be read leaves the key as read.
  if (auto stored = credentials.read(kApiKeyEntry).value_or(std::nullopt)) {
    settings.api_key = std::move(*stored);
  }
  return settings;
}

Status save_settings(platform::CredentialStore& credentials, Settings settings) {
  // The key's entry and the file change together: saves from several threads take turns.
  static std::mutex saving;
  std::lock_guard lock(saving);
  auto path = settings_path();
  std::string api_key = std::exchange(settings.api_key, {});
  std::string text = settings_file_text(settings);
  // A file the next load would not read would silently give the built-in record; the saved
  // record holds nothing nested, so its size is the one limit of the load it can reach.
  if (text.size() > kMaxSettingsFileBytes) {
    return fail(fmt::format(
        "the settings were not saved: they would take {} bytes in {}, more than the {} bytes "
        "that are read back",
        text.size(), path.string(), kMaxSettingsFileBytes));
  }
  auto stored =
      api_key.empty() ? credentials.remove(kApiKeyEntry) : credentials.write(kApiKeyEntry, api_key);
  if (!stored) return stored;
  return replace_file(path, text);
}

}  // namespace tovalin
