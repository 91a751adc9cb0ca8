#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tovalin::shell {

// The async runtime. Every task starts at once on a worker of its own: a worker that has ended its
// task waits a while for the next one before it ends, so that bursts reuse threads, and a new
// worker is started whenever none is free. No task waits for another to free a worker.
//
// What one page can hold is bounded instead: at most `per_holder` of its tasks run at a time.
// Beyond that its calls are not refused; they wait, in the order they came, for one of that
// holder's own tasks to end. So a page that floods the runtime makes no more than its bound of
// threads, and it holds up neither the other pages nor the program's own work.
//
// The workers are the runtime's own: dropping it waits for every task, then ends and joins every
// worker.
class TaskRuntime {
 public:
  static constexpr std::size_t kTasksPerHolder = 32;
  static constexpr std::chrono::seconds kIdleWorkerLife{10};

  explicit TaskRuntime(std::size_t per_holder = kTasksPerHolder,
                       std::chrono::milliseconds idle_life = kIdleWorkerLife);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs `task` now on a worker; returns at once. Nobody but the runtime's end waits for the task.
  // When no thread can be made, the task runs on the next worker that frees (one worker stays for
  // the whole run).
  void spawn(std::function<void()> task);
  // The same for a task on behalf of `holder` (a page), within that holder's bound.
  void spawn_for(const std::string& holder, std::function<void()> task);
  // Waits until every task posted so far, waiting ones included, has ended.
  void join();

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace tovalin::shell
