/*
 * Runs the upload service script under Python as a child process for tests, with its data in a
 * temporary directory. start() passes port 0, pipes stdout, and learns the address from the first
 * line the child prints. Rules, request logs and accounts are reached over HTTP through admin(),
 * which throws on any failure. stop() ends the child with SIGTERM and a timed wait. restart() runs
 * stop() then start() on the same data directory, so the service gets a new port.
 */
#include "test_service.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "upload/http_client.h"

namespace tovalin::testing {
namespace {

// The first line the service prints: "listening on http://127.0.0.1:PORT".
std::string read_first_line(int fd) {
  std::string line;
  char c;
  // poll waits at most 20 seconds for each byte; a timeout, end of file or read error ends the
  // line early with what was read so far.
  pollfd wait{fd, POLLIN, 0};
  while (::poll(&wait, 1, 20'000) == 1 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace

// dir_ is declared before data_dir_, so the temporary directory exists when data_dir_ is built
// from its path.
TestService::TestService(std::vector<std::string> extra_args)
    : data_dir_(dir_.path() / "data"), extra_args_(std::move(extra_args)) {
  start();
}

TestService::~TestService() { stop(); }

void TestService::start() {
  Command command{.program = TOVALIN_PYTHON3,
                  .args = {TOVALIN_TEST_SERVICE, "--data-dir", data_dir_.string(), "--port", "0",
                           "--admin", "--pbkdf2-iterations", "1000"},
                  .stdin_mode = Stdio::Null,
                  .stdout_mode = Stdio::Piped};
  // Extra arguments go after the fixed ones, so a test can add options to the command line.
  command.args.insert(command.args.end(), extra_args_.begin(), extra_args_.end());
  auto child = Child::spawn(command);
  if (!child) throw std::runtime_error("cannot start the upload service: " + child.error());
  auto out = child->take_stdout();
  std::string line = read_first_line(out.get());
  constexpr std::string_view kPrefix = "listening on ";
  // child_ is set before the check so that stop() can end a child that printed something else.
  child_ = std::move(*child);
  if (!line.starts_with(kPrefix)) {
    stop();
    throw std::runtime_error("the upload service did not start: " + line);
  }
  url_ = line.substr(kPrefix.size());
}

void TestService::stop() {
  // 100 polls of 50 ms give the five-second wait. A wait error (!ended) or an exit both end the
  // loop and drop the handle.
  if (!child_) return;
  ::kill(child_->id(), SIGTERM);
  // A service still running five seconds after SIGTERM (seen once on a busy machine) is killed,
  // so that no test hangs in its teardown; every change it answered is on disk already.
  for (int polls = 0; polls < 100; ++polls) {
    auto ended = child_->try_wait();
    if (!ended || *ended) {
      child_.reset();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  (void)child_->kill();
  (void)child_->wait();
  child_.reset();
}

void TestService::restart() {
  stop();
  start();
}

nlohmann::json TestService::admin(std::string method, std::string_view path,
                                  std::optional<nlohmann::json> body) const {
  upload::HttpClient client;
  upload::HttpRequest request{.method = std::move(method), .url = url_ + std::string(path)};
  if (body) request.json_body = body->dump();
  auto reply = client.send(request);
  // A failed send, a missing body or a non-success status all throw; a body that is not JSON
  // throws from parse.
  if (!reply || !reply->body || !upload::is_success(reply->status)) {
    throw std::runtime_error("the upload service refused " + std::string(path));
  }
  return nlohmann::json::parse(*reply->body);
}

void TestService::add_rule(const nlohmann::json& rule) { admin("POST", "/_admin/rules", rule); }

void TestService::clear_rules() { admin("DELETE", "/_admin/rules"); }

nlohmann::json TestService::requests() const { return admin("GET", "/_admin/requests"); }

nlohmann::json TestService::last_request(std::string_view path) const {
  auto all = requests();
  // Walks the log from the newest entry. The logged path is cut at the first '?' before comparing,
  // and JSON null is returned when nothing matches.
  for (auto entry = all.rbegin(); entry != all.rend(); ++entry) {
    std::string logged = (*entry)["path"];
    if (logged.substr(0, logged.find('?')) == path) return *entry;
  }
  return nullptr;
}

upload::AuthResponse TestService::create_account(const std::string& email,
                                                 const std::string& password) {
  upload::HttpClient client;
  auto reply =
      client.send({.method = "POST",
                   .url = url_ + "/api/register",
                   .json_body = nlohmann::json{{"email", email}, {"password", password}}.dump()});
  // Only status 200 counts as a registration; the reply's api_key and email fill the auth record.
  if (!reply || !reply->body || reply->status != 200) {
    throw std::runtime_error("cannot register " + email);
  }
  auto value = nlohmann::json::parse(*reply->body);
  return {value["api_key"], value["email"]};
}

}  // namespace tovalin::testing
