#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/child_process.h"

namespace tovalin::testing {

// The tests' update endpoint (update_server.py) serving the files of `root` on a free loopback
// port. Stopped by its PID.
class UpdateServer {
 public:
  explicit UpdateServer(std::filesystem::path root);
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // "http://127.0.0.1:PORT"
  const std::string& url() const { return url_; }
  // The paths asked for so far, oldest first.
  std::vector<std::string> requests() const;

 private:
  void stop();

  std::filesystem::path root_;
  std::optional<Child> child_;
  std::string url_;
};

}  // namespace tovalin::testing
