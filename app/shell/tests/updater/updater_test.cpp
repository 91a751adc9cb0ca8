// The updater against a real update endpoint on loopback: checks, downloads, signature checks and
// installs, with signatures made by the minisign program.
#include "updater_fixture.h"

namespace tovalin::updater {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A pre-release or a build of the same version is not newer, while a pre-release of a later patch
// is. The first check makes exactly one request, at the path with its placeholders filled.
TEST_F(UpdaterTest, CheckAnswersOnlyNewerVersions) {
  serve_update("0.8.0", new_program_, *trusted_);
  auto found = check_for_update(settings_);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version.text, "0.8.0");
  EXPECT_EQ((*found)->package->url, server_->url() + "/package");
  EXPECT_THAT(server_->requests(),
              ElementsAre("/linux/" + std::string(build_arch()) + "/0.7.1/latest.json"))
      << "the endpoint's placeholders are filled";

  // Each serve_update rewrites the package and the description on the same server, so each check
  // sees the latest one.
  for (const char* same_or_older : {"0.7.1", "0.7.1+rebuilt", "0.7.1-rc.2", "0.7.0", "0.6.9"}) {
    serve_update(same_or_older, new_program_, *trusted_);
    found = check_for_update(settings_);
    ASSERT_TRUE(found) << same_or_older << ": " << found.error();
    EXPECT_FALSE(*found) << same_or_older;
  }
  for (const char* newer : {"0.7.2-beta.1", "0.7.2", "1.0.0"}) {
    serve_update(newer, new_program_, *trusted_);
    found = check_for_update(settings_);
    ASSERT_TRUE(found && *found) << newer;
  }
}

// Each case starts from a fresh SetUp, breaks one thing, and expects the check to fail with the
// given text.
TEST_F(UpdaterTest, CheckFailuresAreReported) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* error;
  } cases[] = {
      {"no description", [] {}, "the update server answered 404"},
      {"malformed description",
       [&] {
         fs::create_directories(description_file().parent_path());
         testing::write_text(description_file(), R"({"version": "0.8.0", "platforms": {}})");
       },
       "invalid update description: it has no package for"},
      {"description too long",
       [&] {
         fs::create_directories(description_file().parent_path());
         // One byte over kMaxDescriptionBytes of spaces. Spaces are not a valid description
         // either, so "longer than" shows that the size limit is what refused it.
         testing::write_text(description_file(), std::string(kMaxDescriptionBytes + 1, ' '));
       },
       "longer than"},
      {"endpoint not https", [&] { settings_.endpoints = {"http://updates.example.test/x"}; },
       "update addresses must use https"},
      {"nothing listening",
       [&] { settings_.endpoints = {"http://127.0.0.1:1/updates/latest.json"}; },
       "the request to http://127.0.0.1:1/updates/latest.json failed"},
      {"no endpoint", [&] { settings_.endpoints.clear(); }, "no update endpoint is configured"},
      {"malformed key", [&] { settings_.key = read_public_key("AAAA"); },
       "the update key is malformed"},
  };
  for (const auto& c : cases) {
    // SetUp undoes the settings_ changes of the previous case's arrange and replaces the server,
    // so cases do not affect each other.
    SetUp();
    c.arrange();
    auto found = check_for_update(settings_);
    ASSERT_FALSE(found) << c.name;
    EXPECT_THAT(found.error(), HasSubstr(c.error)) << c.name;
  }
}

// An endpoint that cannot be reached and one that answers 404 do not stop the check. The served
// endpoint, listed last, still gives the update.
TEST_F(UpdaterTest, LaterEndpointsStandInForFailingOnes) {
  serve_update("0.8.0", new_program_, *trusted_);
  settings_.endpoints.insert(settings_.endpoints.begin(),
                             {"http://127.0.0.1:1/latest.json", server_->url() + "/missing.json"});
  auto found = check_for_update(settings_);
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
}

TEST_F(UpdaterTest, InstallsASignedUpdateWithProgress) {
  // Under "unsized/" the package is served without a known length, and started reports none. The
  // plain route reports the byte count.
  for (const char* served_as : {"", "unsized/"}) {
    SCOPED_TRACE(served_as);
    SetUp();
    serve_update("0.8.0", new_program_, *trusted_, served_as);
    Report report;
    auto installed = install(found_package(), report);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(testing::file_text(program()), new_program_);
    // The replacement keeps the installed program's 0755 mode.
    EXPECT_EQ(fs::status(program()).permissions(), fs::perms(0755));
    EXPECT_THAT(report.events,
                ElementsAre(served_as[0] ? "started none"
                                         : "started " + std::to_string(new_program_.size()),
                            "progress", "finished"));
    // The progress parts add up to the whole package.
    EXPECT_EQ(report.received, new_program_.size());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(install_dir())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(names, ElementsAre("tovalin"));
  }
}

// Each case breaks one step after the check. The install must fail, never report finished, and
// leave the old program as it was with nothing beside it.
TEST_F(UpdaterTest, RefusedUpdatesLeaveTheProgramAsItWas) {
  struct Case {
    const char* name;
    std::function<UpdatePackage()> arrange;
    const char* error;
  } cases[] = {
      {"tampered package",
       [&] {
         serve_update("0.8.0", new_program_, *trusted_);
         auto package = found_package();
         std::string tampered = new_program_;
         // Flips one bit of byte 1000 after the description was read, so the downloaded bytes no
         // longer match the signature.
         tampered[1000] ^= 0x20;
         testing::write_text(site() / "package", tampered);
         return package;
       },
       "does not match the downloaded package"},
      {"signed by another key",
       [&] {
         serve_update("0.8.0", new_program_, *other_);
         return found_package();
       },
       "signed with another key"},
      {"trusted comment altered",
       [&] {
         serve_update("0.8.0", new_program_, *trusted_);
         auto package = found_package();
         package.signature.trusted_comment = "timestamp:0";
         return package;
       },
       "trusted comment does not match"},
      {"download breaks off",
       [&] {
         serve_update("0.8.0", new_program_, *trusted_, "break/");
         return found_package();
       },
       "failed"},
      {"redirected to plain http",
       [&] {
         // A 302 is reported as a failure, not followed.
         serve_update("0.8.0", new_program_, *trusted_, "redirect/");
         return found_package();
       },
       "the update server answered 302"},
      {"package missing",
       [&] {
         serve_update("0.8.0", new_program_, *trusted_);
         auto package = found_package();
         fs::remove(site() / "package");
         return package;
       },
       "the update server answered 404"},
      {"server gone",
       [&] {
         serve_update("0.8.0", new_program_, *trusted_);
         auto package = found_package();
         // Stops the server after the check, so the download cannot connect.
         server_.reset();
         return package;
       },
       "failed: "},
      {"installed program missing",
       [&] {
         serve_update("0.8.0", new_program_, *trusted_);
         auto package = found_package();
         // Points at a program that does not exist. The install then fails with "cannot read", the
         // same text StagedFile::create_beside gives for a missing target.
         settings_.installed_program = install_dir() / "elsewhere";
         return package;
       },
       "cannot read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto package = c.arrange();
    Report report;
    auto installed = install(package, report);
    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.error(), HasSubstr(c.error));
    EXPECT_THAT(report.events, Not(Contains("finished"))) << "the page would read Restarting";
    expect_old_program_untouched();
  }
}

}  // namespace
}  // namespace tovalin::updater
