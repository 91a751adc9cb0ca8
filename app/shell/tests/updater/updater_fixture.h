/*
 * Gives each updater test a fresh served site folder, an install folder holding a 0.7.1 shell
 * script, and settings pointing at both. The keys are made once per suite. SetUp wipes and
 * rebuilds everything else, so table-driven tests call it again to start each case afresh.
 * serve_update writes a signed package and the description at the path the endpoint template
 * resolves to. found_package asks check_for_update for it. install runs download_and_install and
 * records its events in a Report.
 */
#pragma once

// A test's update endpoint on loopback with a trusted and another minisign key, and an installed
// program in a folder of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include <nlohmann/json.hpp>

#include "minisign_tool.h"
#include "support/test_env.h"
#include "update_server.h"
#include "updater/updater.h"

namespace tovalin::updater {

namespace fs = std::filesystem;

class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_.emplace();
    trusted_.emplace(keys_->path(), "trusted");
    other_.emplace(keys_->path(), "other");
  }
  static void TearDownTestSuite() {
    other_.reset();
    trusted_.reset();
    keys_.reset();
  }

  void SetUp() override {
    // Removing first lets SetUp run several times in one test without keeping files from the
    // previous case.
    fs::remove_all(site());
    fs::remove_all(install_dir());
    fs::create_directories(site());
    fs::create_directories(install_dir());
    testing::write_text(program(), old_program_);
    fs::permissions(program(), fs::perms(0755));
    // Emplacing replaces any previous server, and the endpoint below is rebuilt from the new
    // server's url.
    server_.emplace(site());
    settings_.current = *parse_semantic_version("0.7.1");
    settings_.endpoints = {server_->url() + "/{{target}}/{{arch}}/{{current_version}}/latest.json"};
    settings_.key = read_public_key(trusted_->public_key_base64());
    settings_.installed_program = program();
    // A fixed seed makes the 1,000,003-byte new program identical in every run.
    std::mt19937 random(11);
    new_program_.resize(1'000'003);
    for (auto& byte : new_program_) byte = static_cast<char>(random());
  }

  fs::path site() const { return dir_.path() / "site"; }
  fs::path install_dir() const { return dir_.path() / "install"; }
  fs::path program() const { return install_dir() / "tovalin"; }
  // This is where the endpoint template resolves for version 0.7.1 on this build, so the server
  // answers the check from this file.
  fs::path description_file() const {
    return site() / "linux" / std::string(build_arch()) / "0.7.1" / "latest.json";
  }

  // Serves `bytes` as the package "package", signed by `key`, under a description of `version`.
  std::string serve_update(const std::string& version, const std::string& bytes,
                           const testing::MinisignKey& key, const std::string& path_prefix = "") {
    testing::write_text(site() / "package", bytes);
    // The minisig text is returned as is, while the description carries it in Base64.
    std::string signature = key.sign(site() / "package");
    // Only the build's own platform is listed. path_prefix puts a route prefix before "package" in
    // the served URL.
    nlohmann::json description = {{"version", version},
                                  {"platforms",
                                   {{build_platform(),
                                     {{"url", server_->url() + "/" + path_prefix + "package"},
                                      {"signature", testing::base64(signature)}}}}}};
    fs::create_directories(description_file().parent_path());
    testing::write_text(description_file(), description.dump());
    return signature;
  }

  UpdatePackage found_package() {
    auto found = check_for_update(settings_);
    EXPECT_TRUE(found && *found) << (found ? "no update" : found.error());
    // When nothing was found, the EXPECT has already failed the test, and an empty package is
    // returned so callers can go on.
    return found && *found ? *(*found)->package : UpdatePackage{};
  }

  // What the installation reported, one entry per event: "started 123", "started none",
  // "progress", "finished".
  struct Report {
    std::vector<std::string> events;
    std::uint64_t received = 0;
  };
  Status install(const UpdatePackage& package, Report& report) {
    InstallEvents events{
        .started =
            [&](std::optional<std::uint64_t> total) {
              report.events.push_back(total ? "started " + std::to_string(*total) : "started none");
            },
        .progress =
            [&](std::uint64_t part) {
              // Consecutive progress calls collapse into one "progress" entry while their sizes
              // add up in received. back() needs an earlier event, so started must come first.
              if (report.events.back() != "progress") report.events.push_back("progress");
              EXPECT_GT(part, 0u);
              report.received += part;
            },
        .finished = [&] { report.events.push_back("finished"); }};
    return download_and_install(settings_, package, events);
  }

  // Checks both that the program still holds the old script and that no staged or partial file is
  // left in the install folder.
  void expect_old_program_untouched() {
    EXPECT_EQ(testing::file_text(program()), old_program_);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(install_dir())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(names, ::testing::ElementsAre("tovalin")) << "nothing is left beside the program";
  }

  static inline std::optional<testing::TempDir> keys_;
  static inline std::optional<testing::MinisignKey> trusted_, other_;
  testing::TempDir dir_;
  std::optional<testing::UpdateServer> server_;
  UpdaterSettings settings_;
  const std::string old_program_ = "#!/bin/sh\necho 0.7.1\n";
  std::string new_program_;
};

}  // namespace tovalin::updater
