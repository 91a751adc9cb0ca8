/*
 * Runs the tests' Python update server as a child process serving a folder and learns its address
 * from the first line the server prints. The constructor blocks until that line arrives or waiting
 * fails. If the line is not the announcement, it stops the child and throws. requests() reads the
 * log the server writes into the served folder.
 */
#include "update_server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace tovalin::testing {

UpdateServer::UpdateServer(std::filesystem::path root) : root_(std::move(root)) {
  auto child = Child::spawn({.program = TOVALIN_PYTHON3,
                             .args = {TOVALIN_UPDATE_SERVER, root_.string()},
                             .stdin_mode = Stdio::Null,
                             .stdout_mode = Stdio::Piped});
  if (!child) throw std::runtime_error("cannot start the update server: " + child.error());
  auto out = child->take_stdout();
  child_ = std::move(*child);
  std::string line;
  char c;
  pollfd wait{out.get(), POLLIN, 0};
  while (::poll(&wait, 1, 20'000) == 1 && ::read(out.get(), &c, 1) == 1 && c != '\n') line += c;
  constexpr std::string_view prefix = "listening on ";
  if (!line.starts_with(prefix)) {
    stop();
    throw std::runtime_error("the update server did not start: " + line);
  }
  url_ = line.substr(prefix.size());
}

UpdateServer::~UpdateServer() { stop(); }

void UpdateServer::stop() {
  if (!child_) return;
  ::kill(child_->id(), SIGTERM);
  (void)child_->wait();
  child_.reset();
}

// A missing log gives an empty list.
std::vector<std::string> UpdateServer::requests() const {
  std::vector<std::string> paths;
  std::ifstream log(root_ / "requests.log");
  for (std::string line; std::getline(log, line);) paths.push_back(line);
  return paths;
}

}  // namespace tovalin::testing
