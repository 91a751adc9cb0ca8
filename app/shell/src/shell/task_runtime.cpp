#include "shell/task_runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tovalin::shell {

struct TaskRuntime::Shared {
  struct Job {
    std::function<void()> task;
    std::optional<std::string> holder;
  };
  struct Holder {
    std::size_t running = 0;
    std::deque<std::function<void()>> waiting;
  };

  Shared(std::size_t bound, std::chrono::milliseconds life) : per_holder(bound), idle_life(life) {}

  const std::size_t per_holder;
  const std::chrono::milliseconds idle_life;
  std::mutex mutex;
  std::condition_variable work;  // a job is ready
  std::condition_variable idle;  // a job has ended
  std::deque<Job> ready;         // admitted, taken by the next free worker
  std::map<std::string, Holder, std::less<>> holders;
  std::size_t free_workers = 0;
  std::size_t unfinished = 0;            // jobs posted and not ended, waiting ones included
  bool closing = false;                  // the runtime is going: workers end once nothing is ready
  std::list<std::jthread> workers;       // every worker started and not yet joined
  std::vector<std::thread::id> retired;  // workers that ended after idling, to be joined

  // A job that has ended frees its holder's place for the holder's next waiting call.
  void end_job(const std::optional<std::string>& holder) {
    --unfinished;
    if (holder) {
      auto found = holders.find(*holder);
      if (found->second.waiting.empty()) {
        if (--found->second.running == 0) holders.erase(found);
      } else {
        ready.push_back({std::move(found->second.waiting.front()), holder});
        found->second.waiting.pop_front();
      }
    }
    idle.notify_all();
  }

  // `lasting`: the worker that stays for the whole run, so that a job always finds one.
  static void work_loop(Shared* self, bool lasting) {
    std::unique_lock lock(self->mutex);
    for (;;) {
      if (self->ready.empty()) {
        ++self->free_workers;
        bool woken = true;
        auto job_or_closing = [&] { return !self->ready.empty() || self->closing; };
        if (lasting) {
          self->work.wait(lock, job_or_closing);
        } else {
          woken = self->work.wait_for(lock, self->idle_life, job_or_closing);
        }
        --self->free_workers;
        if (!woken || self->ready.empty()) {
          self->retired.push_back(std::this_thread::get_id());
          return;
        }
      }
      Job job = std::move(self->ready.front());
      self->ready.pop_front();
      lock.unlock();
      job.task();
      job.task = nullptr;  // what the task holds is let go before the next one is waited for
      lock.lock();
      self->end_job(job.holder);
    }
  }

  // Called with the lock held: joins the workers that ended after idling. Each has let go of the
  // lock for good, so the join waits only for its thread to return.
  void join_retired() {
    for (auto id : retired) {
      auto found = std::find_if(workers.begin(), workers.end(),
                                [&](const std::jthread& worker) { return worker.get_id() == id; });
      found->join();
      workers.erase(found);
    }
    retired.clear();
  }

  // Called with the lock held: hands `job` to a free worker, or to a new one when none is free.
  void admit(Job job) {
    join_retired();
    ready.push_back(std::move(job));
    if (free_workers >= ready.size()) {
      work.notify_one();
      return;
    }
    try {
      workers.emplace_back(work_loop, this, false);
    } catch (const std::system_error&) {
      // No thread now: the job stays ready for the next worker that frees.
    }
  }
};

TaskRuntime::TaskRuntime(std::size_t per_holder, std::chrono::milliseconds idle_life)
    : shared_(std::make_unique<Shared>(per_holder, idle_life)) {
  std::lock_guard lock(shared_->mutex);
  shared_->workers.emplace_back(Shared::work_loop, shared_.get(), true);
}

TaskRuntime::~TaskRuntime() {
  join();
  std::list<std::jthread> workers;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
    shared_->work.notify_all();
    workers = std::move(shared_->workers);
  }
  workers.clear();  // each ends once nothing is ready, and is joined
}

void TaskRuntime::spawn(std::function<void()> task) {
  std::lock_guard lock(shared_->mutex);
  ++shared_->unfinished;
  shared_->admit({std::move(task), std::nullopt});
}

void TaskRuntime::spawn_for(const std::string& holder, std::function<void()> task) {
  std::lock_guard lock(shared_->mutex);
  ++shared_->unfinished;
  auto& place = shared_->holders[holder];
  if (place.running >= shared_->per_holder) {
    place.waiting.push_back(std::move(task));
    return;
  }
  ++place.running;
  shared_->admit({std::move(task), holder});
}

void TaskRuntime::join() {
  std::unique_lock lock(shared_->mutex);
  shared_->idle.wait(lock, [&] { return shared_->unfinished == 0; });
}

}  // namespace tovalin::shell
