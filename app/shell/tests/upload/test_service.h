#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/child_process.h"
#include "support/test_env.h"
#include "upload/records.h"

namespace tovalin::testing {

// The repository's upload service (tests/service/upload_service.py), started on a free loopback
// port with its data in a temporary folder and its test endpoints enabled. Stopped by its PID.
class TestService {
 public:
  explicit TestService(std::vector<std::string> extra_args = {});
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  // The base address, e.g. "http://127.0.0.1:40123".
  const std::string& url() const { return url_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }

  // Stops the service and starts it again on the same data (on a new port).
  void restart();

  // A misbehaviour rule: {"mode": "reply"|"close"|"stall"|"stall_body"|"reject_poster"|"array",
  // "path": ..., "method": ..., "count": ..., "status": ..., "body": ..., "body_b64": ...}.
  void add_rule(const nlohmann::json& rule);
  void clear_rules();
  // The requests received, oldest first, without their API keys.
  nlohmann::json requests() const;
  // The last request to `path` (exact, without the query).
  nlohmann::json last_request(std::string_view path) const;

  // Registers an account directly, for tests that start signed in.
  upload::AuthResponse create_account(const std::string& email, const std::string& password);

 private:
  void start();
  void stop();
  nlohmann::json admin(std::string method, std::string_view path,
                       std::optional<nlohmann::json> body = std::nullopt) const;

  TempDir dir_;
  std::filesystem::path data_dir_;
  std::vector<std::string> extra_args_;
  std::optional<Child> child_;
  std::string url_;
};

}  // namespace tovalin::testing
