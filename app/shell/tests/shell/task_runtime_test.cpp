#include "shell/task_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"

namespace tovalin::shell {
namespace {

using namespace std::chrono_literals;

// Tasks that stay until the test lets them go, and what has started so far.
class Gate {
 public:
  std::function<void()> task(std::string name) {
    return [this, name = std::move(name)] {
      std::unique_lock lock(mutex_);
      started_.push_back(name);
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
    };
  }
  // The names started, once at least `count` have (or after a generous wait, what has).
  std::vector<std::string> started(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return started_.size() >= count; });
    return started_;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  bool open_ = false;
};

// How many threads this process has running.
int running_threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

std::vector<std::string> names(const std::string& prefix, int count) {
  std::vector<std::string> all;
  all.reserve(count);
  for (int i = 0; i < count; ++i) all.push_back(prefix + std::to_string(i));
  return all;
}

TEST(TaskRuntime, EveryTaskStartsWhileOthersWait) {
  Gate gate;
  TaskRuntime runtime;
  // Far more tasks that wait than any fixed pool of workers would hold, all running at once.
  for (const auto& name : names("program ", 40)) runtime.spawn(gate.task(name));
  for (const auto& name : names("main ", 20)) runtime.spawn_for("main", gate.task(name));
  EXPECT_EQ(gate.started(60).size(), 60u);
  gate.open();
  runtime.join();
}

TEST(TaskRuntime, APageBeyondItsBoundWaitsAndHoldsUpNobodyElse) {
  Gate gate;
  TaskRuntime runtime(3, 50ms);
  const int lasting_only = running_threads();
  for (const auto& name : names("main ", 6)) runtime.spawn_for("main", gate.task(name));
  auto first = gate.started(3);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, names("main ", 3)) << "the bound's worth of the page runs, the first calls";

  // Another page and the program's own work start beside the waiting calls.
  runtime.spawn_for("recording", gate.task("recording 0"));
  runtime.spawn(gate.task("program 0"));
  auto started = gate.started(5);
  ASSERT_EQ(started.size(), 5u);
  std::sort(started.begin() + 3, started.end());
  EXPECT_EQ(std::vector(started.begin() + 3, started.end()),
            (std::vector<std::string>{"program 0", "recording 0"}));

  // Nothing is refused: the waiting calls run as places free.
  gate.open();
  runtime.join();
  started = gate.started(8);
  ASSERT_EQ(started.size(), 8u);
  std::sort(started.begin() + 5, started.end());
  EXPECT_EQ(std::vector(started.begin() + 5, started.end()),
            (std::vector<std::string>{"main 3", "main 4", "main 5"}));

  // Once the idle workers have ended (50 ms), new ones are made for later tasks.
  ASSERT_TRUE(testing::eventually([&] { return running_threads() == lasting_only; }));
  Gate later;
  for (const auto& name : names("main ", 4)) runtime.spawn_for("main", later.task(name));
  EXPECT_EQ(later.started(3).size(), 3u);
  later.open();
  runtime.join();
  EXPECT_EQ(later.started(4).size(), 4u);
}

}  // namespace
}  // namespace tovalin::shell
