// The credential store for real: the Secret Service of a keyring daemon (run under
// with-keyring.sh), and what happens when no Secret Service can be reached.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/x11/secret_service_store.h"
#include "settings/settings.h"
#include "temp_dir.h"

namespace tovalin {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

class RealStore : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_credential_store(store); }
  void TearDown() override { platform::set_credential_store(nullptr); }

  fs::path file() const { return dir.path() / "settings.json"; }

  std::shared_ptr<platform::CredentialStore> store = platform::make_secret_service_store();
  TempDir dir;
  ScopedEnv env{"TOVALIN_SETTINGS_DIR", dir.path().string()};
};

Settings signed_in(std::string key) {
  Settings settings;
  settings.server_url = "https://example.test";
  settings.api_key = std::move(key);
  return settings;
}

using SecretService = RealStore;

TEST_F(SecretService, KeepsOneEntryPerServiceAndAccount) {
  platform::CredentialEntry entry{"tovalin-test", "key"};
  platform::CredentialEntry other{"tovalin-test", "other"};
  EXPECT_EQ(store->read(entry), std::nullopt);

  ASSERT_TRUE(store->write(entry, "first"));
  ASSERT_TRUE(store->write(entry, " second \xc3\xa9\t"));  // replaced, kept byte for byte
  ASSERT_TRUE(store->write(other, "other"));
  EXPECT_EQ(store->read(entry), " second \xc3\xa9\t");
  EXPECT_EQ(store->read(other), "other");

  EXPECT_TRUE(store->remove(entry));
  EXPECT_EQ(store->read(entry), std::nullopt);
  EXPECT_TRUE(store->remove(entry));  // nothing left to remove still succeeds
  EXPECT_EQ(store->read(other), "other");
  EXPECT_TRUE(store->remove(other));
}

TEST_F(SecretService, SettingsSaveLoadAndClearTheKey) {
  ASSERT_TRUE(save_settings(signed_in("live-key")));
  EXPECT_EQ(store->read(kApiKeyEntry), "live-key");
  EXPECT_EQ(parse_settings(file_text(file()))->api_key, "");
  EXPECT_EQ(load_settings_inner(), signed_in("live-key"));

  ASSERT_TRUE(save_settings(signed_in("")));
  EXPECT_EQ(store->read(kApiKeyEntry), std::nullopt);
  EXPECT_EQ(load_settings_inner(), signed_in(""));
}

TEST_F(SecretService, KeyOfAnOlderFileMovesIntoTheStore) {
  write_text(file(), settings_to_json(signed_in("old-key")).dump());
  EXPECT_EQ(load_settings_inner().api_key, "old-key");
  ASSERT_TRUE(save_settings(load_settings_inner()));
  EXPECT_EQ(store->read(kApiKeyEntry), "old-key");
  EXPECT_EQ(parse_settings(file_text(file()))->api_key, "");
  ASSERT_TRUE(save_settings(signed_in("")));
}

TEST_F(SecretService, ServesLoadsAndSavesFromManyThreads) {
  ASSERT_TRUE(save_settings(signed_in("key-start")));
  std::atomic<bool> stop{false};
  std::atomic<int> loads{0};
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  auto failed = [&](std::string what) {
    std::lock_guard lock(failures_mutex);
    failures.push_back(std::move(what));
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      while (!stop) {
        if (i % 2 == 0) {
          if (auto saved = save_settings(signed_in("key-" + std::to_string(i))); !saved) {
            failed(saved.error());
          }
        } else {
          if (auto key = load_settings_inner().api_key; !key.starts_with("key-")) {
            failed("loaded \"" + key + "\"");
          }
          ++loads;
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  stop = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_GT(loads, 0);
  ASSERT_TRUE(save_settings(signed_in("")));
}

using NoSecretService = RealStore;

TEST_F(NoSecretService, LoadKeepsTheFilesKeyAKeyCannotBeSavedButSigningOutCan) {
  auto read = store->read(kApiKeyEntry);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("credential store: could not read the entry: "))
      << read.error();

  std::string old_file = settings_to_json(signed_in("file-key")).dump();
  write_text(file(), old_file);
  EXPECT_EQ(load_settings_inner(), signed_in("file-key"));

  auto saved = save_settings(signed_in("new-key"));
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("credential store: could not save the entry: "))
      << saved.error();
  EXPECT_EQ(saved.error().find("new-key"), std::string::npos);

  EXPECT_EQ(file_text(file()), old_file);

  // An unreachable store holds no entry, so saving without a key (signed out) still works.
  auto cleared = save_settings(signed_in(""));
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(load_settings_inner(), signed_in(""));
}

}  // namespace
}  // namespace tovalin
