#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace tovalin::shell::gtk {

bool on_main_thread();
// Runs `task` on the GTK main loop soon, never on the calling thread; returns at once. Once the
// loop has ended, posted tasks no longer run.
void post_to_main(std::function<void()> task);

// Runs `task` on the GTK main loop and waits for its result; directly when already there.
template <class F>
auto run_on_main(F&& task) -> std::invoke_result_t<F> {
  if (on_main_thread()) return task();
  using R = std::invoke_result_t<F>;
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post_to_main([promise, task = std::forward<F>(task)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        task();
        promise->set_value();
      } else {
        promise->set_value(task());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());  // rethrown to the waiting caller
    }
  });
  return future.get();
}

}  // namespace tovalin::shell::gtk
