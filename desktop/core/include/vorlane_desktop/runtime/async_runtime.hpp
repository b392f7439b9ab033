#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::runtime {

// The commands' async runtime: a few task threads that run command bodies as
// coroutines, a larger blocking pool for their file and database work, so a
// slow disk never holds up the tasks of other commands, and a pool of its
// own for searches, so a burst of keystrokes never queues ahead of the
// blocking work of other commands.
//
// Threads: all three pools are owned here; the destructor stops them and
// joins their threads. Work still queued then is dropped (its coroutine
// frames are destroyed without resuming).
class AsyncRuntime {
 public:
  static constexpr std::size_t kSearchThreads = 4;

  explicit AsyncRuntime(std::size_t task_threads = 2, std::size_t blocking_threads = 8,
                        std::size_t search_threads = kSearchThreads);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  [[nodiscard]] asio::any_io_executor tasks() { return tasks_.get_executor(); }
  [[nodiscard]] asio::any_io_executor blocking_pool() { return blocking_.get_executor(); }
  [[nodiscard]] asio::any_io_executor search_pool() { return searches_.get_executor(); }

  // Starts `task` on the task threads and returns at once.
  void spawn(asio::awaitable<void> task) {
    asio::co_spawn(tasks_, std::move(task), asio::detached);
  }

 private:
  asio::thread_pool tasks_;
  asio::thread_pool blocking_;
  asio::thread_pool searches_;
};

// The message of a blocking piece of work that ended abnormally.
inline constexpr const char* kBlockingFailedMessage = "Фоновая операция завершилась с ошибкой";
[[nodiscard]] vorlane_model::error::AppError blocking_failed();

// Runs `work` on `pool` and resumes the caller on its own executor with the
// result. `work` answers a Result; a thrown exception becomes
// `internal_error` "Фоновая операция завершилась с ошибкой".
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_on(asio::any_io_executor pool, F work) {
  using R = std::invoke_result_t<F>;
  // co_spawn onto the pool, not a plain post: a posted completion would come
  // back through the caller's executor and run the work on a task thread.
  // The closure is a named local: g++ 12 destroys a lambda temporary
  // inside a co_await expression twice, and with it whatever `work` owns.
  auto on_pool = [work = std::move(work)]() mutable -> asio::awaitable<R> { co_return work(); };
  try {
    co_return co_await asio::co_spawn(pool, std::move(on_pool), asio::use_awaitable);
  } catch (...) {
    co_return R(std::unexpected(blocking_failed()));
  }
}

// `run_on` the runtime's blocking pool.
template <class F>
asio::awaitable<std::invoke_result_t<F>> blocking(AsyncRuntime& runtime, F work) {
  return run_on(runtime.blocking_pool(), std::move(work));
}

}  // namespace vorlane_desktop::runtime
