#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "vorlane_desktop/runtime/own_threads.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::runtime {

// The commands' async runtime: a few task threads that run command bodies as
// coroutines, a larger blocking pool for their file and database work, so a
// slow disk never holds up the tasks of other commands, and a pool of its
// own for searches, so a burst of keystrokes never queues ahead of the
// blocking work of other commands.
//
// Threads: all three pools and the threads of `on_own_thread` are owned
// here; the destructor stops the pools, waits for the own threads and joins
// the pools' threads. Work still queued then is dropped (its coroutine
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

  // Runs `work` on a thread of its own (see `on_own_thread`).
  void start_own_thread(std::function<void()> work) { own_threads_.start(std::move(work)); }

 private:
  asio::thread_pool tasks_;
  asio::thread_pool blocking_;
  asio::thread_pool searches_;
  OwnThreads own_threads_;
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

// Runs `work` on a thread of its own and resumes the caller on its own
// executor with the result, as `run_on` does: for work that waits on the
// outside for as long as it takes (a download), which on the blocking pool
// would starve the file work of every other command.
template <class F>
asio::awaitable<std::invoke_result_t<F>> on_own_thread(AsyncRuntime& runtime, F work) {
  using R = std::invoke_result_t<F>;
  auto shared_work = std::make_shared<F>(std::move(work));
  auto initiate = [&runtime, shared_work](auto handler) {
    using Handler = decltype(handler);
    auto held = std::make_shared<Handler>(std::move(handler));
    runtime.start_own_thread([held, shared_work] {
      std::optional<R> result;
      try {
        result.emplace((*shared_work)());
      } catch (...) {
        result.emplace(std::unexpected(blocking_failed()));
      }
      auto executor = asio::get_associated_executor(*held);
      asio::post(executor, [held, result = std::move(*result)]() mutable {
        std::move (*held)(std::move(result));
      });
    });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
      std::move(initiate), asio::use_awaitable);
}

}  // namespace vorlane_desktop::runtime
