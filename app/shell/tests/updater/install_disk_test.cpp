// Installing onto a full disk and onto a read-only one. Runs in a mount namespace of its own
// (ctest starts it under `unshare -m`), where the install folder becomes a small tmpfs.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "base/timed_run.h"
#include "updater_fixture.h"

namespace tovalin::updater {
namespace {

using ::testing::HasSubstr;

class InstallDiskTest : public UpdaterTest {
 protected:
  // Puts a tmpfs of `size` over the install folder, with the old program on it.
  void mount_install_folder(const char* size) {
    ASSERT_EQ(::mount("tovalin-test", install_dir().c_str(), "tmpfs", 0, size), 0)
        << std::strerror(errno);
    mounted_ = true;
    testing::write_text(program(), old_program_);
    fs::permissions(program(), fs::perms(0755));
  }
  void TearDown() override {
    if (mounted_) ::umount2(install_dir().c_str(), MNT_DETACH);
  }

  // The old program still starts and says which version it is.
  void expect_old_program_runs() {
    auto ran = output_with_timeout(
        {.program = program(), .args = {}, .stdin_mode = Stdio::Null, .stdout_mode = Stdio::Piped},
        10, SteadyClock{});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->stdout_bytes, "0.7.1\n");
  }

  bool mounted_ = false;
};

TEST_F(InstallDiskTest, AFullDiskLeavesTheOldProgram) {
  mount_install_folder("size=256k");
  serve_update("0.8.0", new_program_, *trusted_);  // about 1 MB
  Report report;
  auto installed = install(found_package(), report);
  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error(), HasSubstr("No space left on device"));
  EXPECT_THAT(installed.error(), HasSubstr(program().string()));
  expect_old_program_untouched();
  expect_old_program_runs();
}

TEST_F(InstallDiskTest, AReadOnlyInstallFolderLeavesTheOldProgram) {
  mount_install_folder("size=4m");
  ASSERT_EQ(::mount(nullptr, install_dir().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  serve_update("0.8.0", new_program_, *trusted_);
  Report report;
  auto installed = install(found_package(), report);
  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error(),
              HasSubstr("cannot write beside " + program().string() + ": Read-only file system"));
  EXPECT_TRUE(report.events.empty()) << "nothing is downloaded that could not be kept";
  expect_old_program_untouched();
  expect_old_program_runs();
}

}  // namespace
}  // namespace tovalin::updater
