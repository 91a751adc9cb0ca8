#include "shell/task_runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace tovalin::shell {

struct TaskRuntime::Pool {
  explicit Pool(unsigned threads) : pool(threads) {}
  asio::thread_pool pool;
};

TaskRuntime::TaskRuntime(unsigned threads) : pool_(std::make_unique<Pool>(threads)) {}

TaskRuntime::~TaskRuntime() { join(); }

void TaskRuntime::spawn(std::function<void()> task) { asio::post(pool_->pool, std::move(task)); }

void TaskRuntime::join() { pool_->pool.join(); }

}  // namespace tovalin::shell
