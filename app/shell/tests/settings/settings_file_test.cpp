/*
 * Tests where the settings file lives and how it is loaded and saved. The directory comes from XDG
 * rules or TOVALIN_SETTINGS_DIR. load_settings_inner and save_settings split each record between a
 * JSON file and a credential store that holds the API key. The SettingsFile fixture points
 * TOVALIN_SETTINGS_DIR at a fresh temporary directory and gives each test its own
 * MemoryCredentialStore, so every load and save in a test shares one file and one store. The later
 * tests fork, kill and run threads against save_settings to check that a save replaces the file
 * whole, that the next save clears leftover temporaries, and that a load never sees a mixed
 * record.
 */
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "memory_credential_store.h"
#include "platform/config_dir.h"
#include "settings/settings.h"
#include "support/test_env.h"

namespace tovalin {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::MemoryCredentialStore;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

// Checks config_dir against a table of XDG_CONFIG_HOME and HOME values; looking a directory up
// must not create it.
TEST(ConfigDir, FollowsTheXdgRules) {
  TempDir home;
  // Computed with both variables unset, so config_dir has to fall back to the account's own home;
  // this is also what an empty HOME must give below. value_or("") turns a failed lookup into an
  // empty string, which the ends_with check at the end then rejects.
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
  // Only an absolute XDG_CONFIG_HOME is used; an unset, empty or relative value falls back to
  // HOME/.config.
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

// settings_path uses TOVALIN_SETTINGS_DIR when it is set and valid Unicode, and otherwise the XDG
// directory. It creates the directory with all its parents, but never the file itself.
TEST(SettingsPath, ChoosesAndCreatesTheDirectory) {
  TempDir temp;
  const fs::path& t = temp.path();
  // Restored at the end, because the empty-variable case resolves against the working directory
  // that is changed here.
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
  // XDG_CONFIG_HOME points into the temporary directory, so the fallback cases create their
  // directory there and not in the real configuration directory.
  ScopedEnv xdg("XDG_CONFIG_HOME", (t / "xdg").string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings_dir.value_or("(unset)"));
    ScopedEnv dir("TOVALIN_SETTINGS_DIR", c.settings_dir);
    fs::path path = settings_path();
    EXPECT_EQ(path, fs::path(c.expected));
    // fs::absolute turns the relative "settings.json" into a path whose parent is the working
    // directory, so that case is checked the same way as the others.
    EXPECT_TRUE(fs::is_directory(fs::absolute(path).parent_path()));
    EXPECT_FALSE(fs::exists(path));
  }
  fs::current_path(old_cwd);
}

// Each test gets an empty temporary directory, TOVALIN_SETTINGS_DIR pointing at it, and an empty
// in-memory store. Members are built in declaration order, so dir exists before env reads its
// path.
class SettingsFile : public ::testing::Test {
 protected:
  fs::path file() const { return dir.path() / "settings.json"; }
  // Gives std::nullopt once a save with an empty key has removed the entry, as the save tests
  // below expect.
  std::optional<std::string> stored_key() { return store->peek(kApiKeyEntry); }

  TempDir dir;
  ScopedEnv env{"TOVALIN_SETTINGS_DIR", dir.path().string()};
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
};

// Differs from the built-in record in server URL, key and fps, so a load that fell back to
// Settings{} cannot pass for one that read the file.
Settings signed_in(std::string key) {
  Settings settings;
  settings.server_url = "https://example.test";
  settings.api_key = std::move(key);
  settings.fps = 24;
  return settings;
}

// Removing the directory shows that a load recreates it but still writes no file. With a key in
// the store, the built-in record takes that key.
TEST_F(SettingsFile, NoFileGivesTheBuiltInRecordAndCreatesNoFile) {
  fs::remove(dir.path());
  EXPECT_EQ(load_settings_inner(*store), Settings{});
  EXPECT_TRUE(fs::is_directory(dir.path()));
  EXPECT_FALSE(fs::exists(file()));

  ASSERT_TRUE(store->write(kApiKeyEntry, "stored"));
  EXPECT_EQ(load_settings_inner(*store).api_key, "stored");
  EXPECT_FALSE(fs::exists(file()));
}

// The file holds the record with api_key empty, and the key lives only in the store; a load merges
// the two back. Saving an empty key removes the store entry, and removing an entry that is not
// there is not an error.
TEST_F(SettingsFile, SaveKeepsTheKeyInTheStoreAndWritesItEmpty) {
  ASSERT_TRUE(save_settings(*store, signed_in("secret-key")));
  EXPECT_EQ(stored_key(), "secret-key");
  Settings on_disk = signed_in("");
  EXPECT_EQ(file_text(file()), settings_file_text(on_disk));
  EXPECT_EQ(load_settings_inner(*store), signed_in("secret-key"));

  ASSERT_TRUE(save_settings(*store, signed_in("")));
  EXPECT_EQ(stored_key(), std::nullopt);
  EXPECT_EQ(load_settings_inner(*store), signed_in(""));
  EXPECT_TRUE(save_settings(*store, signed_in("")));  // no entry to remove still succeeds
}

// A file that carries its own key still loads with it. The next save moves the key into the store
// and writes it empty in the file, and the load afterwards still gives the key.
TEST_F(SettingsFile, KeyOfAnOlderFileMovesIntoTheStoreAtTheNextSave) {
  write_text(file(), settings_to_json(signed_in("old-key")).dump());
  EXPECT_EQ(load_settings_inner(*store).api_key, "old-key");

  ASSERT_TRUE(save_settings(*store, load_settings_inner(*store)));
  EXPECT_EQ(stored_key(), "old-key");
  EXPECT_EQ(parse_settings(file_text(file()))->api_key, "");
  EXPECT_EQ(load_settings_inner(*store).api_key, "old-key");
}

// When reads from the store fail, the key read from the file is kept instead of being cleared or
// replaced.
TEST_F(SettingsFile, StoreThatCannotBeReadLeavesTheKeyAsRead) {
  write_text(file(), settings_to_json(signed_in("file-key")).dump());
  ASSERT_TRUE(store->write(kApiKeyEntry, "stored"));
  store->fail_reads = true;
  EXPECT_EQ(load_settings_inner(*store), signed_in("file-key"));
}

// With fail_changes set, both writing a new key and removing the entry fail. save_settings returns
// that error and leaves the file as it was, so the changed fps of 99 never reaches disk.
TEST_F(SettingsFile, StoreFailureOnSaveIsReturnedAndTheFileUntouched) {
  ASSERT_TRUE(save_settings(*store, signed_in("")));
  std::string before = file_text(file());
  store->fail_changes = true;
  for (const std::string key : {"new-key", ""}) {
    Settings settings = signed_in(key);
    settings.fps = 99;
    EXPECT_EQ(save_settings(*store, settings), fail("store refused the change"));
    EXPECT_EQ(file_text(file()), before);
  }
}

// Each content must make the load fall back to Settings{} without rewriting or removing the file.
// The empty object lacks the required fields. 3 << 20 spaces is 3 MiB, past the 1 MiB load limit.
// The bad value is a negative quality.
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
    EXPECT_EQ(load_settings_inner(*store), Settings{});
    EXPECT_EQ(file_text(file()), c.content);
  }
}

// A save that succeeds must be read back by the next load; one whose file the load would refuse
// (over its size limit) answers an error and changes nothing, the file and the stored key alike.
// The reader's other limits: texts of any length and every character read back as written; the
// record nests nothing, so its depth limit is out of a save's reach.
TEST_F(SettingsFile, EverySavedRecordIsReadBackOrRefusedWithNothingChanged) {
  // 1 << 20 = 1048576 bytes, the size past which a load refuses the file; the refusal message must
  // quote this number.
  constexpr std::size_t kLoadLimit = 1 << 20;
  // A record from with() writes its key to the store and leaves api_key empty in the file.
  // Changing only audio_device therefore gives a file of base_size plus that text's length.
  // kLoadLimit - base_size characters make exactly 1048576 bytes, which is saved; one more makes
  // 1048577, which is refused.
  const std::size_t base_size = settings_file_text(signed_in("")).size();
  auto with = [](const std::function<void(Settings&)>& change) {
    Settings settings = signed_in("new-key");
    change(settings);
    return settings;
  };
  using namespace std::string_literals;
  // Holds NUL, control characters, DEL, quote, backslash, slash and multibyte UTF-8 characters up
  // to four bytes long. The s suffix keeps the embedded NUL in the string instead of ending it
  // there.
  const std::string every_kind =
      "nul \0 ctl \x01\x1f del \x7f"s + " \" quote \\ back / slash \u00e9 \u2028 \U0001F600 \uFFFF";
  struct Case {
    const char* name;
    Settings settings;
    std::optional<Settings> loaded;  // none: the save is refused
  };
  auto refused = std::nullopt;
  auto as_saved = [](const Settings& settings) { return std::optional(settings); };
  Settings huge_device = with([](Settings& s) { s.audio_device.assign(1 << 20, 'a'); });
  Settings huge_texts = with([](Settings& s) {
    for (auto* text :
         {&s.server_url, &s.audio_device, &s.hotkey, &s.screenshot_hotkey, &s.output_format}) {
      text->assign(1 << 20, 'x');
    }
  });
  Settings over =
      with([&](Settings& s) { s.audio_device.assign(kLoadLimit - base_size + 1, 'a'); });
  Settings at_limit =
      with([&](Settings& s) { s.audio_device.assign(kLoadLimit - base_size, 'a'); });
  // Escapes make the file several times longer than the texts.
  Settings controls = with([](Settings& s) { s.hotkey.assign(200'000, '\x01'); });
  // Each quote escapes to two bytes, so 600,000 quotes take 1,200,000 bytes. The 200,000 control
  // characters above escape to six bytes each, also 1,200,000. Both pass 1,048,576 bytes although
  // the raw texts do not.
  Settings quotes = with([](Settings& s) { s.output_format.assign(600'000, '"'); });
  // 900,000 characters in all, spread over three texts, which stays under the limit: the limit
  // applies to the whole file, not to each text.
  Settings long_texts = with([](Settings& s) {
    s.server_url.assign(300'000, 's');
    s.audio_device.assign(300'000, 'a');
    s.hotkey.assign(300'000, 'h');
  });
  Settings characters = with([&](Settings& s) {
    s.audio_device = every_kind;
    s.hotkey = every_kind;
  });
  // The extremes of the u32 range and the false flag must come back unchanged.
  Settings numbers = with([](Settings& s) {
    s.fps = UINT32_MAX;
    s.quality = 0;
    s.show_cursor = false;
  });
  // Only a record made in code can hold bytes that are not UTF-8; the file holds U+FFFD instead.
  Settings not_utf8 = with([](Settings& s) { s.audio_device = "0: Mic \xff\xfe"; });
  Settings replaced = with([](Settings& s) { s.audio_device = "0: Mic \uFFFD\uFFFD"; });
  std::vector<Case> cases = {
      {"1 MiB audio device", huge_device, refused},
      {"1 MiB in every text", huge_texts, refused},
      {"file one byte over the limit", over, refused},
      {"file exactly at the limit", at_limit, as_saved(at_limit)},
      {"control characters escaped past the limit", controls, refused},
      {"quotes escaped past the limit", quotes, refused},
      {"long texts within the limit", long_texts, as_saved(long_texts)},
      {"every kind of character", characters, as_saved(characters)},
      {"largest and smallest numbers", numbers, as_saved(numbers)},
      {"bytes that are not UTF-8", not_utf8, as_saved(replaced)},
  };
  // Each case starts from a saved record with the key old-key, so a refusal can be checked to
  // leave the file text, the store entry and the next load exactly as they were.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(save_settings(*store, signed_in("old-key")));
    const std::string before = file_text(file());

    auto saved = save_settings(*store, c.settings);

    if (c.loaded) {
      EXPECT_TRUE(saved) << (saved ? "" : saved.error());
      // A successful save never writes a file larger than the load accepts, so the next load
      // cannot refuse it.
      EXPECT_LE(fs::file_size(file()), kLoadLimit);
      EXPECT_TRUE(load_settings_inner(*store) == *c.loaded);
    } else {
      ASSERT_FALSE(saved);
      EXPECT_NE(saved.error().find("not saved"), std::string::npos) << saved.error();
      // The refusal names the limit in bytes.
      EXPECT_NE(saved.error().find("1048576 bytes"), std::string::npos) << saved.error();
      EXPECT_TRUE(file_text(file()) == before);
      EXPECT_EQ(stored_key(), "old-key");
      EXPECT_EQ(load_settings_inner(*store), signed_in("old-key"));
    }
  }
}

// A directory in the file's place loads as the built-in record, and the save fails with the
// system's error text. A FIFO must also load as the built-in record, returning instead of blocking
// while no writer opens it.
TEST_F(SettingsFile, SomethingElseInTheFilesPlace) {
  fs::create_directory(file());
  EXPECT_EQ(load_settings_inner(*store), Settings{});
  auto saved = save_settings(*store, signed_in(""));
  EXPECT_EQ(saved, fail("Is a directory"));
  EXPECT_TRUE(fs::is_directory(file()));
  fs::remove(file());

  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_EQ(load_settings_inner(*store), Settings{});  // does not wait for a writer
  EXPECT_TRUE(fs::is_fifo(file()));
}

// A plain file on the way to the directory makes creating it fail with the system's text. The load
// still answers the built-in record.
TEST_F(SettingsFile, SaveWhoseDirectoryCannotBeCreatedReturnsTheSystemsText) {
  write_text(dir.path() / "plain-file", "");
  ScopedEnv blocked("TOVALIN_SETTINGS_DIR", (dir.path() / "plain-file" / "sub").string());
  EXPECT_EQ(save_settings(*store, signed_in("")), fail("Not a directory"));
  EXPECT_EQ(load_settings_inner(*store), Settings{});
}

// Checks that a write that fails leaves the old file intact and leaves no temporary file behind.
TEST_F(SettingsFile, FailedWriteLeavesThePreviousFileWholeAndNoTemporaryBehind) {
  ASSERT_TRUE(save_settings(*store, signed_in("")));
  std::string before = file_text(file());

  // A file-size limit below the record's size makes the write itself fail.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // A write past RLIMIT_FSIZE raises SIGXFSZ, which would kill the process. While the signal is
  // ignored, the write fails with an error instead. The limit and the handler are put back right
  // after the save.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto saved = save_settings(*store, signed_in(""));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(saved, fail("File too large"));
  EXPECT_EQ(file_text(file()), before);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path());
  // Only settings.json remains, so the temporary file of the failed write was removed.
  EXPECT_EQ(left, std::vector<fs::path>{file()});
}

// Owner read and write alone is mode 0600. The save must keep it instead of giving the new file
// default permissions.
TEST_F(SettingsFile, SaveKeepsTheFilesPermissions) {
  write_text(file(), "{}");
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(save_settings(*store, signed_in("")));
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// The link must stay a link, and its target must receive the record.
TEST_F(SettingsFile, SaveWritesThroughASymbolicLink) {
  fs::create_directory(dir.path() / "dotfiles");
  fs::path real = dir.path() / "dotfiles" / "tovalin.json";
  write_text(real, "{}");
  fs::create_symlink(real, file());
  ASSERT_TRUE(save_settings(*store, signed_in("")));
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(file_text(real), settings_file_text(signed_in("")));
}

// Every record saved here has all its values derived from one number, so a load that met a torn
// file or mixed two saves would show values of different numbers (or the built-in record).
Settings numbered(std::uint32_t n) {
  Settings settings;
  settings.server_url = "https://s" + std::to_string(n) + ".example.test";
  settings.audio_device = std::string(n % 200, 'a');  // records of varying length
  // fps carries n itself, so a load can rebuild the record it should equal as
  // numbered(loaded.fps).
  settings.fps = n;
  settings.hotkey = "Ctrl+" + std::to_string(n);
  settings.screenshot_hotkey = "Alt+" + std::to_string(n);
  settings.output_format = std::to_string(n);
  settings.quality = n;
  settings.show_cursor = n % 2 == 0;
  return settings;
}

// What lies below a directory: for each entry its type, permissions and content or link target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  // Errors go into error instead of throwing, so an entry that cannot be read does not abort the
  // snapshot.
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    // lstat describes a link itself, not its target, so links and their targets are recorded as
    // separate entries. st_mode holds both the type and the permission bits, so a chmod shows up
    // as a change.
    struct stat info {};
    ::lstat(it->path().c_str(), &info);
    std::string what = std::to_string(info.st_mode) + ":";
    if (S_ISLNK(info.st_mode)) what += fs::read_symlink(it->path()).string();
    if (S_ISREG(info.st_mode)) what += file_text(it->path());
    // For a device node, its device number stands in for content.
    if (S_ISCHR(info.st_mode)) what += std::to_string(info.st_rdev);
    entries[it->path().lexically_relative(root).string()] = what;
  }
  return entries;
}

// Each case builds something at settings.json and compares a snapshot of the whole tree before and
// after the save. The save must either write the record into the one regular file the path leads
// to and change nothing else, or fail with the expected text and change nothing at all.
TEST_F(SettingsFile, OnlyARegularFileIsEverReplaced) {
  struct Case {
    const char* name;
    // Makes the place in `root`; answers the directory to save into and the file that should
    // then hold the record, or none where the save must be refused.
    std::function<std::pair<fs::path, std::optional<fs::path>>(const fs::path& root)> make;
    std::string refusal;  // part of the error text
  };
  std::vector<Case> cases = {
      {"regular file",
       [](const fs::path& root) {
         write_text(root / "settings.json", "{}");
         return std::pair{root, std::optional(root / "settings.json")};
       },
       ""},
      {"no file yet",
       [](const fs::path& root) {
         return std::pair{root, std::optional(root / "settings.json")};
       },
       ""},
      {"link to a regular file",
       [](const fs::path& root) {
         fs::create_directory(root / "dotfiles");
         write_text(root / "dotfiles" / "tovalin.json", "{}");
         // A relative target resolves from the link's own directory, so the save must follow it
         // from root, not from the working directory.
         fs::create_symlink("dotfiles/tovalin.json", root / "settings.json");
         return std::pair{root, std::optional(root / "dotfiles" / "tovalin.json")};
       },
       ""},
      {"link to a link to a regular file",
       [](const fs::path& root) {
         write_text(root / "real.json", "{}");
         fs::create_symlink(root / "real.json", root / "middle.json");
         fs::create_symlink("middle.json", root / "settings.json");
         return std::pair{root, std::optional(root / "real.json")};
       },
       ""},
      {"dangling link",
       [](const fs::path& root) {
         fs::create_symlink(root / "missing.json", root / "settings.json");
         return std::pair{root, std::optional<fs::path>{}};
       },
       "is a symbolic link to " + (dir.path() / "missing.json").string() +
           ", which does not exist"},
      {"link loop",
       [](const fs::path& root) {
         // A link to itself never resolves, so the system answers with its error for too many
         // levels of links.
         fs::create_symlink("settings.json", root / "settings.json");
         return std::pair{root, std::optional<fs::path>{}};
       },
       "Too many levels of symbolic links"},
      {"link to a device",
       [](const fs::path& root) {
         // A device node of the test's own: a mistaken save can only harm the temporary folder.
         if (::mknod((root / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
           // Making a device node can fail without privileges. The loop below reports that case
           // and skips it.
           return std::pair{root, std::optional<fs::path>{}};
         }
         fs::create_symlink(root / "null", root / "settings.json");
         return std::pair{root, std::optional<fs::path>{}};
       },
       "is a device, not a regular file"},
      {"FIFO",
       [](const fs::path& root) {
         ::mkfifo((root / "settings.json").c_str(), 0600);
         return std::pair{root, std::optional<fs::path>{}};
       },
       "is a FIFO, not a regular file"},
      {"socket",
       [](const fs::path& root) {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::string name = (root / "settings.json").string();
         // Copies at most sizeof sun_path - 1 characters, so the zeroed last byte always ends the
         // name.
         name.copy(address.sun_path, sizeof address.sun_path - 1);
         EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
         return std::pair{root, std::optional<fs::path>{}};
       },
       "is a socket, not a regular file"},
      {"0000 file",
       [](const fs::path& root) {
         write_text(root / "settings.json", "{}");
         // perms::none is mode 0000, which the refusal text quotes.
         fs::permissions(root / "settings.json", fs::perms::none);
         return std::pair{root, std::optional<fs::path>{}};
       },
       "has the permissions 0000, which do not let its owner read and write it"},
      {"read-only file",
       [](const fs::path& root) {
         write_text(root / "settings.json", "{}");
         // Owner and group read is mode 0440: the file can be read but not written.
         fs::permissions(root / "settings.json", fs::perms::owner_read | fs::perms::group_read);
         return std::pair{root, std::optional<fs::path>{}};
       },
       "has the permissions 0440"},
      {"read-only directory",
       [](const fs::path& root) {
         fs::create_directory(root / "locked");
         write_text(root / "locked" / "settings.json", "{}");
         // Mode 0500 lets the owner list and enter the directory but not create, rename or remove
         // entries in it.
         fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
         return std::pair{root / "locked", std::optional<fs::path>{}};
       },
       "cannot be saved: its directory " + (dir.path() / "locked").string() + " is read-only"},
      {"link into a read-only directory",
       [](const fs::path& root) {
         fs::create_directory(root / "locked");
         write_text(root / "locked" / "real.json", "{}");
         fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
         fs::create_symlink(root / "locked" / "real.json", root / "settings.json");
         return std::pair{root, std::optional<fs::path>{}};
       },
       "is read-only"},
  };
  // Owner permissions are added to the directory and to each subdirectory before removing, because
  // the read-only cases leave entries that remove_all could not delete otherwise. symlink_status
  // keeps a link to a directory from being taken for the directory itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (fs::is_directory(entry.symlink_status())) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
      }
      fs::remove_all(entry.path());
    }
    auto [save_dir, holder] = c.make(dir.path());
    // When mknod failed there is no node, so the case is reported as a failure and skipped instead
    // of testing a dangling link.
    if (std::string(c.name) == "link to a device" && !fs::exists(dir.path() / "null")) {
      ADD_FAILURE() << "cannot make a device node here: " << std::strerror(errno);
      continue;
    }
    ScopedEnv env_dir("TOVALIN_SETTINGS_DIR", save_dir.string());
    // Taken after the case is built, so the only differences are the ones the save makes.
    auto before = snapshot(dir.path());

    auto saved = save_settings(*store, signed_in(""));

    auto after = snapshot(dir.path());
    if (holder) {
      EXPECT_TRUE(saved) << (saved ? "" : saved.error());
      EXPECT_EQ(file_text(*holder), settings_file_text(signed_in("")));
      // Only the one file changed (or came into being), and no temporary file is left.
      before.erase(holder->lexically_relative(dir.path()).string());
      after.erase(holder->lexically_relative(dir.path()).string());
      EXPECT_EQ(after, before);
    } else {
      EXPECT_FALSE(saved);
      if (!saved) {
        EXPECT_NE(saved.error().find(c.refusal), std::string::npos) << saved.error();
      }
      EXPECT_EQ(after, before);
    }
  }
}

// The child exits at once and is reaped, so its PID belongs to no running process; temporaries
// named after it count as left by a killed save. Only names of the exact form
// .settings.json.<pid>-<number>.tmp with a dead PID are removed. A live PID, a non-numeric
// counter, another file's name or a missing leading dot keeps the file. _exit keeps the child from
// running the test framework's exit handlers.
TEST_F(SettingsFile, SaveRemovesTemporariesOfKilledSavesOnly) {
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  std::vector<std::string> abandoned = {fmt::format(".settings.json.{}-0.tmp", gone),
                                        fmt::format(".settings.json.{}-17.tmp", gone)};
  std::vector<std::string> kept = {
      fmt::format(".settings.json.{}-0.tmp", ::getppid()),  // its process still runs
      fmt::format(".settings.json.{}-x.tmp", gone),         // not a name a save gives
      fmt::format(".other.json.{}-0.tmp", gone),            // beside another file
      fmt::format("settings.json.{}-0.tmp", gone), "notes.txt"};
  // The abandoned files hold a cut-off record, as a save killed midway would leave.
  for (const auto& name : abandoned) write_text(dir.path() / name, "{\"server_url\":");
  for (const auto& name : kept) write_text(dir.path() / name, "keep");

  ASSERT_TRUE(save_settings(*store, signed_in("")));
  for (const auto& name : abandoned) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(file_text(dir.path() / name), "keep") << name;
}

// A child saves numbered records until it is killed at a varying moment, and leftover .tmp files
// are counted across runs. Afterwards one save in this process must clear them all and leave only
// settings.json, holding numbered(7).
TEST_F(SettingsFile, SavesKilledMidwayLeaveNothingAfterTheNextSave) {
  std::size_t leftovers = 0;
  // At least 20 kills, and more until one caught a save midway (a busy machine may delay the
  // saver past any fixed sleep).
  for (int run = 0; run < 20 || (leftovers == 0 && run < 400); ++run) {
    // The child writes one byte after its first save, so the kill comes only once its saving loop
    // has started.
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    pid_t saver = ::fork();
    if (saver == 0) {
      ::close(started[0]);
      (void)save_settings(*store, numbered(0));
      (void)!::write(started[1], "s", 1);
      // The child leaves this loop only through SIGKILL, so it never returns into the test
      // framework.
      for (std::uint32_t n = 1;; ++n) (void)save_settings(*store, numbered(n));
    }
    ASSERT_GT(saver, 0);
    ::close(started[1]);
    char mark;
    (void)!::read(started[0], &mark, 1);  // the saver runs its loop now
    ::close(started[0]);
    // The sleep runs from 500 to 4700 microseconds over run % 7, so the kills land at different
    // points of a save.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + 700 * (run % 7)));
    ::kill(saver, SIGKILL);
    ::waitpid(saver, nullptr, 0);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().extension() == ".tmp") ++leftovers;
    }
  }
  // Without at least one save caught midway, the cleanup below would have nothing to prove.
  EXPECT_GT(leftovers, 0u) << "no save was ever killed midway";

  ASSERT_TRUE(save_settings(*store, numbered(7)));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{file()});
  EXPECT_EQ(load_settings_inner(*store), numbered(7));
}

// Four threads save records with distinct numbers from a shared counter while four others load.
// Every save must succeed, and every load must give one whole record.
TEST_F(SettingsFile, LoadsBesideConcurrentSavesAlwaysReadOneWholeRecord) {
  ASSERT_TRUE(save_settings(*store, numbered(1)));
  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> next{2};
  std::atomic<int> loads{0}, bad_loads{0}, failed_saves{0};
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        if (!save_settings(*store, numbered(next++))) ++failed_saves;
      }
    });
  }
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        Settings loaded = load_settings_inner(*store);
        // A torn file, a mix of two saves, or a fallback to the built-in record fails this check.
        // The built-in fps is 30, but numbered(30) has the server URL of s30, which the built-in
        // record does not.
        if (loaded != numbered(loaded.fps)) ++bad_loads;
        ++loads;
      }
    });
  }
  // Runs for three seconds. The counts then check that both sides really ran, more than 100 times
  // each.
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
