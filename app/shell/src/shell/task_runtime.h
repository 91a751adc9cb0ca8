#pragma once

#include <functional>
#include <memory>

namespace tovalin::shell {

// The async runtime: a fixed pool of worker threads that runs posted tasks to their end.
class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned threads);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs `task` on a worker thread; returns at once. Nobody waits for the task.
  void spawn(std::function<void()> task);
  // Waits until every posted task has ended and stops the workers.
  void join();

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace tovalin::shell
