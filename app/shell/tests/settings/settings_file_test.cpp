#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "memory_credential_store.h"
#include "platform/config_dir.h"
#include "settings/settings.h"
#include "temp_dir.h"

namespace tovalin {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::MemoryCredentialStore;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

TEST(ConfigDir, FollowsTheXdgRules) {
  TempDir home;
  std::string account_home = [] {
    ScopedEnv no_home("HOME", std::nullopt);
    ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
    return platform::config_dir("com", "quessel-clone", "QuesselClone").value_or("").string();
  }();
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;
  };
  std::string h = home.path().string();
  std::vector<Case> cases = {
      {"/xdg/config", h, "/xdg/config/quesselclone"},
      {std::nullopt, h, h + "/.config/quesselclone"},
      {"", h, h + "/.config/quesselclone"},
      {"relative/config", h, h + "/.config/quesselclone"},  // relative paths are ignored
      {std::nullopt, "", account_home},                     // empty HOME: the account's home
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)") + " | " + c.home.value_or("(unset)"));
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home_env("HOME", c.home);
    EXPECT_EQ(platform::config_dir("com", "quessel-clone", "QuesselClone"), fs::path(c.expected));
  }
  EXPECT_TRUE(account_home.ends_with("/.config/quesselclone")) << account_home;
  EXPECT_FALSE(fs::exists(home.path() / ".config"));  // looking up creates nothing
}

TEST(SettingsPath, ChoosesAndCreatesTheDirectory) {
  TempDir temp;
  fs::path t = temp.path();
  fs::path old_cwd = fs::current_path();
  fs::current_path(t);  // "" names the working directory
  struct Case {
    std::optional<std::string> settings_dir;
    std::string expected;
  };
  std::vector<Case> cases = {
      {(t / "a/b/c").string(), (t / "a/b/c/settings.json").string()},  // parents created too
      {"", "settings.json"},                                           // the working directory
      {std::nullopt, (t / "xdg/quesselclone/settings.json").string()},
      {"\xff", (t / "xdg/quesselclone/settings.json").string()},  // not Unicode: ignored
  };
  ScopedEnv xdg("XDG_CONFIG_HOME", (t / "xdg").string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings_dir.value_or("(unset)"));
    ScopedEnv dir("TOVALIN_SETTINGS_DIR", c.settings_dir);
    fs::path path = settings_path();
    EXPECT_EQ(path, fs::path(c.expected));
    EXPECT_TRUE(fs::is_directory(fs::absolute(path).parent_path()));
    EXPECT_FALSE(fs::exists(path));
  }
  fs::current_path(old_cwd);
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_credential_store(store); }
  void TearDown() override { platform::set_credential_store(nullptr); }

  fs::path file() const { return dir.path() / "settings.json"; }
  std::optional<std::string> stored_key() { return store->peek(kApiKeyEntry); }

  TempDir dir;
  ScopedEnv env{"TOVALIN_SETTINGS_DIR", dir.path().string()};
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
};

Settings signed_in(std::string key) {
  Settings settings;
  settings.server_url = "https://example.test";
  settings.api_key = std::move(key);
  settings.fps = 24;
  return settings;
}

TEST_F(SettingsFile, NoFileGivesTheBuiltInRecordAndCreatesNoFile) {
  fs::remove(dir.path());
  EXPECT_EQ(load_settings_inner(), Settings{});
  EXPECT_TRUE(fs::is_directory(dir.path()));
  EXPECT_FALSE(fs::exists(file()));

  ASSERT_TRUE(store->write(kApiKeyEntry, "stored"));
  EXPECT_EQ(load_settings_inner().api_key, "stored");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsFile, SaveKeepsTheKeyInTheStoreAndWritesItEmpty) {
  ASSERT_TRUE(save_settings(signed_in("secret-key")));
  EXPECT_EQ(stored_key(), "secret-key");
  Settings on_disk = signed_in("");
  EXPECT_EQ(file_text(file()), settings_file_text(on_disk));
  EXPECT_EQ(load_settings_inner(), signed_in("secret-key"));

  ASSERT_TRUE(save_settings(signed_in("")));
  EXPECT_EQ(stored_key(), std::nullopt);
  EXPECT_EQ(load_settings_inner(), signed_in(""));
  EXPECT_TRUE(save_settings(signed_in("")));  // no entry to remove still succeeds
}

TEST_F(SettingsFile, KeyOfAnOlderFileMovesIntoTheStoreAtTheNextSave) {
  write_text(file(), settings_to_json(signed_in("old-key")).dump());
  EXPECT_EQ(load_settings_inner().api_key, "old-key");

  ASSERT_TRUE(save_settings(load_settings_inner()));
  EXPECT_EQ(stored_key(), "old-key");
  EXPECT_EQ(parse_settings(file_text(file()))->api_key, "");
  EXPECT_EQ(load_settings_inner().api_key, "old-key");
}

TEST_F(SettingsFile, StoreThatCannotBeReadLeavesTheKeyAsRead) {
  write_text(file(), settings_to_json(signed_in("file-key")).dump());
  ASSERT_TRUE(store->write(kApiKeyEntry, "stored"));
  store->fail_reads = true;
  EXPECT_EQ(load_settings_inner(), signed_in("file-key"));
}

TEST_F(SettingsFile, StoreFailureOnSaveIsReturnedAndTheFileUntouched) {
  ASSERT_TRUE(save_settings(signed_in("")));
  std::string before = file_text(file());
  store->fail_changes = true;
  for (const std::string key : {"new-key", ""}) {
    Settings settings = signed_in(key);
    settings.fps = 99;
    EXPECT_EQ(save_settings(settings), fail("store refused the change"));
    EXPECT_EQ(file_text(file()), before);
  }
}

TEST_F(SettingsFile, UnusableFilesGiveTheBuiltInRecordAndStayAsTheyAre) {
  std::string record = settings_to_json(signed_in("")).dump();
  struct Case {
    const char* name;
    std::string content;
  };
  std::vector<Case> cases = {
      {"empty object", "{}"},
      {"invalid UTF-8",
       "{\"server_url\":\"\xff\xfe\",\"api_key\":\"\",\"audio_device\":\"\",\"fps\":1}"},
      {"Latin-1 outside strings", record + "\xe9"},
      {"deeply nested", std::string(2'000'000, '[') + std::string(2'000'000, ']')},
      {"huge", std::string(3 << 20, ' ') + record},
      {"byte-order mark", "\xEF\xBB\xBF" + record},
      {"one bad value", record.substr(0, record.size() - 1) + ",\"quality\":-5}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(file(), c.content);
    EXPECT_EQ(load_settings_inner(), Settings{});
    EXPECT_EQ(file_text(file()), c.content);
  }
}

TEST_F(SettingsFile, SomethingElseInTheFilesPlace) {
  fs::create_directory(file());
  EXPECT_EQ(load_settings_inner(), Settings{});
  auto saved = save_settings(signed_in(""));
  EXPECT_EQ(saved, fail("Is a directory"));
  EXPECT_TRUE(fs::is_directory(file()));
  fs::remove(file());

  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_EQ(load_settings_inner(), Settings{});  // does not wait for a writer
  EXPECT_TRUE(fs::is_fifo(file()));
}

TEST_F(SettingsFile, SaveWhoseDirectoryCannotBeCreatedReturnsTheSystemsText) {
  write_text(dir.path() / "plain-file", "");
  ScopedEnv blocked("TOVALIN_SETTINGS_DIR", (dir.path() / "plain-file" / "sub").string());
  EXPECT_EQ(save_settings(signed_in("")), fail("Not a directory"));
  EXPECT_EQ(load_settings_inner(), Settings{});
}

TEST_F(SettingsFile, FailedWriteLeavesThePreviousFileWholeAndNoTemporaryBehind) {
  ASSERT_TRUE(save_settings(signed_in("")));
  std::string before = file_text(file());

  // A file-size limit below the record's size makes the write itself fail.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto saved = save_settings(signed_in(""));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(saved, fail("File too large"));
  EXPECT_EQ(file_text(file()), before);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{file()});
}

TEST_F(SettingsFile, SaveKeepsTheFilesPermissions) {
  write_text(file(), "{}");
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(save_settings(signed_in("")));
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsFile, SaveWritesThroughASymbolicLink) {
  fs::create_directory(dir.path() / "dotfiles");
  fs::path real = dir.path() / "dotfiles" / "tovalin.json";
  write_text(real, "{}");
  fs::create_symlink(real, file());
  ASSERT_TRUE(save_settings(signed_in("")));
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(file_text(real), settings_file_text(signed_in("")));
}

// Every record saved here has all its values derived from one number, so a load that met a torn
// file or mixed two saves would show values of different numbers (or the built-in record).
Settings numbered(std::uint32_t n) {
  Settings settings;
  settings.server_url = "https://s" + std::to_string(n) + ".example.test";
  settings.audio_device = std::string(n % 200, 'a');  // records of varying length
  settings.fps = n;
  settings.hotkey = "Ctrl+" + std::to_string(n);
  settings.screenshot_hotkey = "Alt+" + std::to_string(n);
  settings.output_format = std::to_string(n);
  settings.quality = n;
  settings.show_cursor = n % 2 == 0;
  return settings;
}

TEST_F(SettingsFile, LoadsBesideConcurrentSavesAlwaysReadOneWholeRecord) {
  ASSERT_TRUE(save_settings(numbered(1)));
  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> next{2};
  std::atomic<int> loads{0}, bad_loads{0}, failed_saves{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        if (!save_settings(numbered(next++))) ++failed_saves;
      }
    });
  }
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        Settings loaded = load_settings_inner();
        if (loaded != numbered(loaded.fps)) ++bad_loads;
        ++loads;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(bad_loads, 0);
  EXPECT_EQ(failed_saves, 0);
  EXPECT_GT(loads, 100);
  EXPECT_GT(next, 100u);
  std::size_t entries = 0;
  for (auto it = fs::directory_iterator(dir.path()); it != fs::directory_iterator(); ++it)
    ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

}  // namespace
}  // namespace tovalin
