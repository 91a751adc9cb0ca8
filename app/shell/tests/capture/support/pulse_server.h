#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/child_process.h"
#include "support/test_env.h"

namespace tovalin::testing {

// A PulseAudio server with a null sink, private to one test and stopped by its PID.
class PulseServer {
 public:
  PulseServer() {
    auto server = Child::spawn(
        Command{"/usr/bin/env",
                {"HOME=" + runtime_.path().string(), "XDG_RUNTIME_DIR=" + runtime_.path().string(),
                 "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                 "--load=module-native-protocol-unix socket=" + socket().string(),
                 "--load=module-null-sink sink_name=tovalin_test",
                 // Something plays into the sink throughout, as on a desktop with sound.
                 "--load=module-sine sink=tovalin_test frequency=440", "--log-target=stderr"},
                Stdio::Null,
                Stdio::Null,
                Stdio::Null});
    if (!server) throw std::runtime_error(server.error());
    server_.emplace(std::move(*server));
    for (int tries = 0; tries < 100 && !std::filesystem::exists(socket()); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~PulseServer() {
    (void)server_->kill();
    (void)server_->wait();
  }
  std::filesystem::path socket() const { return runtime_.path() / "native"; }

 private:
  TempDir runtime_;
  std::optional<Child> server_;
};

}  // namespace tovalin::testing
