#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "support/fake_app.h"
#include "support/fake_screen.h"
#include "support/test_env.h"
#include "support/test_services.h"

namespace tovalin::testing {

// How many times `part` stands in `text`, overlaps counted.
inline int count(const std::string& text, const std::string& part) {
  int found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// The program's five windows on a fake application with the test services (the screen's access
// granted), a settings folder, a temporary folder of its own and a search path that starts with
// the test's folder (where a test may put a stand-in ffmpeg).
class CaptureDesk : public TestServices {
 public:
  CaptureDesk()
      : path_("PATH", dir.path().string() + ":/usr/bin:/bin"),
        tmp_("TMPDIR", (dir.path() / "tmp").string()),
        settings_dir_("TOVALIN_SETTINGS_DIR", (dir.path() / "settings").string()) {
    std::filesystem::create_directories(dir.path() / "tmp");
    screen->preflight_answers_yes_from = 1;  // access granted
    for (const char* label : {"main", "overlay", "progress", "recording", "region-border"}) {
      app.add_window(label);
    }
  }

  std::shared_ptr<FakeWindow> window(const char* label) {
    return std::static_pointer_cast<FakeWindow>(app.get_window(label));
  }

  void save(const Settings& settings) {
    std::filesystem::create_directories(dir.path() / "settings");
    std::ofstream(dir.path() / "settings" / "settings.json") << settings_file_text(settings);
  }

  // The files left in the temporary folder, by name.
  std::vector<std::string> temp_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "tmp"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::pair<std::string, nlohmann::json>> events(std::string_view name) const {
    std::vector<std::pair<std::string, nlohmann::json>> found;
    for (const auto& event : app.emitted) {
      if (event.first == name) found.push_back(event);
    }
    return found;
  }

  TempDir dir;
  FakeApp app;

 private:
  ScopedEnv path_;
  ScopedEnv tmp_;
  ScopedEnv settings_dir_;
};

// Sends standard error to a file for the scope's life, so that a test can read the diagnostic
// lines written so far by every thread at any moment.
class StderrFile {
 public:
  explicit StderrFile(const std::filesystem::path& path) : path_(path) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    ::dup2(file, 2);
    ::close(file);
  }
  ~StderrFile() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  StderrFile(const StderrFile&) = delete;
  StderrFile& operator=(const StderrFile&) = delete;

  std::string text() const {
    std::fflush(stderr);
    std::ifstream file(path_);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
  int saved_ = -1;
};

}  // namespace tovalin::testing
