// The credential store for real: the Secret Service of a keyring daemon (run under
// with-keyring.sh), and what happens when no Secret Service can be reached.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/secret_service_store.h"
#include "settings/settings.h"
#include "support/test_env.h"

namespace tovalin {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

// Fixture shared by both suites: each test gets the Secret Service store and a fresh temporary
// directory that TOVALIN_SETTINGS_DIR points at, so the settings file lands at file().
class RealStore : public ::testing::Test {
 protected:
  fs::path file() const { return dir.path() / "settings.json"; }

  std::shared_ptr<platform::CredentialStore> store =
      platform::linux_os::make_secret_service_store();
  TempDir dir;
  // Members are initialised in declaration order, so dir must stay above env, which reads
  // dir.path().
  ScopedEnv env{"TOVALIN_SETTINGS_DIR", dir.path().string()};
};

// Settings with a server address and the given key; an empty key stands for signed out.
Settings signed_in(std::string key) {
  Settings settings;
  settings.server_url = "https://example.test";
  settings.api_key = std::move(key);
  return settings;
}

using SecretService = RealStore;

// Output of a shell command line (the tools of the desktop session, for what the test does to
// the keyring from outside).
std::string output_of(const std::string& command) {
  // Reads the whole output in 256-byte pieces; if popen fails the result is empty, which callers
  // take as "not running" or "no entry".
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

bool secret_service_runs() {
  // The bus daemon's NameHasOwner reply contains `true` only while a process owns the
  // org.freedesktop.secrets name.
  return output_of(
             "dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
             "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null")
             .find("true") != std::string::npos;
}

bool wait_for_secret_service(bool running) {
  // Polls every 100 ms up to 100 times, about ten seconds, and returns false if the service never
  // reaches the wanted state.
  for (int i = 0; i < 100; ++i) {
    if (secret_service_runs() == running) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The entry as a fresh client sees it, unlocking nothing.
std::string key_seen_from_outside() {
  // Empty output means an outside client found no entry it could read.
  return output_of("secret-tool lookup service tovalin account api_key 2>/dev/null");
}

void lock_the_default_collection() {
  output_of(
      "dbus-send --session --print-reply --dest=org.freedesktop.secrets "
      "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
      "array:objpath:/org/freedesktop/secrets/aliases/default");
}

// The keyring daemon that with-keyring.sh started, and the ones this test starts in its place
// (unlocked with the same password); each is stopped by its PID.
class KeyringDaemon {
 public:
  // Handles the wrapper's daemon and the ones started here alike. waitpid is called only for own
  // daemons, since only those are children of this process. The method then waits until the bus
  // name is released, and resets pid_ to -1 so a repeated stop sends no signal.
  static void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      if (own_) ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    // ASSERT_TRUE in a void function returns from stop only; gtest records the failure and the
    // calling test goes on.
    ASSERT_TRUE(wait_for_secret_service(false));
  }

  static void start() {
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    pid_t child = ::fork();
    // In the child, the pipe's read end becomes stdin, where --unlock takes the password, and
    // output goes to /dev/null. 127 is the exit status if the daemon cannot be executed.
    if (child == 0) {
      ::dup2(input[0], 0);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::close(input[1]);
      ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
               "--components=secrets", nullptr);
      ::_exit(127);
    }
    ::close(input[0]);
    // Closing the write end after these two bytes gives the daemon end of input right after the
    // password.
    ASSERT_EQ(::write(input[1], "pw", 2), 2);
    ::close(input[1]);
    pid_ = child;
    // own_ marks the daemon both for waitpid in stop and for stop_own after the run.
    own_ = true;
    ASSERT_TRUE(wait_for_secret_service(true));
  }

  static void stop_own() {
    if (own_) stop();
  }

 private:
  // Starts as the PID in TOVALIN_KEYRING_PID, or -1 when that is unset, so stop then sends no
  // signal.
  static inline pid_t pid_ = [] {
    const char* pid = std::getenv("TOVALIN_KEYRING_PID");
    return pid ? static_cast<pid_t>(std::atoi(pid)) : -1;
  }();
  static inline bool own_ = false;
};

class StopOwnKeyring : public ::testing::Environment {
 public:
  // Runs once after all tests and stops a daemon only if this process started it.
  void TearDown() override { KeyringDaemon::stop_own(); }
};
// Registering during static initialisation makes the environment part of every run; gtest takes
// ownership of the object.
const auto* const kStopOwnKeyring = ::testing::AddGlobalTestEnvironment(new StopOwnKeyring);

TEST_F(SecretService, KeepsOneEntryPerServiceAndAccount) {
  // Two accounts of one service, to show that replacing or removing one entry leaves the other
  // alone.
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
  ASSERT_TRUE(save_settings(*store, signed_in("live-key")));
  EXPECT_EQ(store->read(kApiKeyEntry), "live-key");
  // The key goes to the store only: the file's api_key parses back empty, and loading joins file
  // and store into the original settings.
  EXPECT_EQ(parse_settings(file_text(file()))->api_key, "");
  EXPECT_EQ(load_settings_inner(*store), signed_in("live-key"));

  // Saving an empty key removes the entry rather than storing an empty secret.
  ASSERT_TRUE(save_settings(*store, signed_in("")));
  EXPECT_EQ(store->read(kApiKeyEntry), std::nullopt);
  EXPECT_EQ(load_settings_inner(*store), signed_in(""));
}

TEST_F(SecretService, KeyOfAnOlderFileMovesIntoTheStore) {
  // This file holds the key itself. Loading takes it from there, and the next save moves it into
  // the store and blanks it in the file.
  write_text(file(), settings_to_json(signed_in("old-key")).dump());
  EXPECT_EQ(load_settings_inner(*store).api_key, "old-key");
  ASSERT_TRUE(save_settings(*store, load_settings_inner(*store)));
  EXPECT_EQ(store->read(kApiKeyEntry), "old-key");
  EXPECT_EQ(parse_settings(file_text(file()))->api_key, "");
  // Clears the entry so the tests after this one start signed out.
  ASSERT_TRUE(save_settings(*store, signed_in("")));
}

TEST_F(SecretService, ServesLoadsAndSavesFromManyThreads) {
  ASSERT_TRUE(save_settings(*store, signed_in("key-start")));
  std::atomic<bool> stop{false};
  std::atomic<int> loads{0};
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  auto failed = [&](std::string what) {
    std::lock_guard lock(failures_mutex);
    failures.push_back(std::move(what));
  };
  std::vector<std::thread> threads;
  threads.reserve(6);
  // Even-numbered threads save their own key while odd ones load. Every loaded key must start with
  // `key-`, so a load that saw no entry or a partly written one is recorded. Failures are
  // collected under a mutex and compared once, after the two-second run.
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      while (!stop) {
        if (i % 2 == 0) {
          if (auto saved = save_settings(*store, signed_in("key-" + std::to_string(i))); !saved) {
            failed(saved.error());
          }
        } else {
          if (auto key = load_settings_inner(*store).api_key; !key.starts_with("key-")) {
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
  // Shows that the loading threads ran at least once.
  EXPECT_GT(loads, 0);
  ASSERT_TRUE(save_settings(*store, signed_in("")));
}

TEST_F(SecretService, SigningOutWhileTheCollectionIsLockedNeverLeavesTheKeySilently) {
  ASSERT_TRUE(save_settings(*store, signed_in("locked-key")));
  std::string before = file_text(file());
  lock_the_default_collection();

  // No prompt can be shown here (no display), so the keyring stays locked.
  auto signed_out = save_settings(*store, signed_in(""));
  // Restarting the daemon is what unlocks the collection again, since start feeds --unlock the
  // password.
  KeyringDaemon::stop();
  KeyringDaemon::start();  // unlocked again

  std::string left = key_seen_from_outside();
  // Either outcome is allowed, but it must match the keyring. A success means the entry is gone. A
  // failure must name the lock, leave the key and keep the file unchanged.
  if (signed_out) {
    EXPECT_EQ(left, "") << "the sign-out answered success while the key stayed";
    EXPECT_EQ(load_settings_inner(*store).api_key, "");
  } else {
    EXPECT_EQ(signed_out.error(),
              "credential store: the keyring that holds the API key is locked, so the key was not "
              "removed. Unlock the keyring and try again.");
    EXPECT_EQ(left, "locked-key");
    EXPECT_EQ(file_text(file()), before) << "the file still says what the store says";
  }
  // Clears the entry so later tests start without it.
  auto cleared = save_settings(*store, signed_in(""));
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(key_seen_from_outside(), "");
}

TEST_F(SecretService, SigningOutWhileTheServiceIsStoppedFailsAndKeepsFileAndStoreTogether) {
  auto signed_in_now = save_settings(*store, signed_in("stopped-key"));
  ASSERT_TRUE(signed_in_now) << signed_in_now.error();
  std::string before = file_text(file());
  // With the service stopped, the sign-out must fail with the exact message and leave the file
  // byte for byte. After the restart the key is still there, and only then does signing out
  // succeed.
  KeyringDaemon::stop();

  auto signed_out = save_settings(*store, signed_in(""));
  ASSERT_FALSE(signed_out) << "the sign-out answered success with the store away";
  EXPECT_EQ(signed_out.error(),
            "credential store: the keyring service (Secret Service) stopped answering, so the "
            "API key was not removed. Try again once it runs.");
  EXPECT_EQ(file_text(file()), before);

  KeyringDaemon::start();
  EXPECT_EQ(key_seen_from_outside(), "stopped-key");
  EXPECT_EQ(load_settings_inner(*store).api_key, "stopped-key") << "still signed in, as answered";
  auto again = save_settings(*store, signed_in(""));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(key_seen_from_outside(), "");
  EXPECT_EQ(load_settings_inner(*store).api_key, "");
}

using NoSecretService = RealStore;

TEST_F(NoSecretService, LoadKeepsTheFilesKeyAKeyCannotBeSavedButSigningOutCan) {
  // Expects no Secret Service to answer. Reading fails, yet loading still falls back to the key
  // kept in the file.
  auto read = store->read(kApiKeyEntry);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("credential store: could not read the entry: "))
      << read.error();

  std::string old_file = settings_to_json(signed_in("file-key")).dump();
  write_text(file(), old_file);
  EXPECT_EQ(load_settings_inner(*store), signed_in("file-key"));

  auto saved = save_settings(*store, signed_in("new-key"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(),
            "credential store: no keyring service (Secret Service) can be reached on the desktop "
            "session's bus, so the API key cannot be kept safe. Install one, for example the "
            "package \"gnome-keyring\", make sure it runs in your desktop session, and sign in "
            "again.");
  // The message must not contain the key that could not be saved.
  EXPECT_EQ(saved.error().find("new-key"), std::string::npos);

  // A failed save leaves the earlier file in place.
  EXPECT_EQ(file_text(file()), old_file);

  // An unreachable store holds no entry, so saving without a key (signed out) still works.
  auto cleared = save_settings(*store, signed_in(""));
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(load_settings_inner(*store), signed_in(""));
}

}  // namespace
}  // namespace tovalin
