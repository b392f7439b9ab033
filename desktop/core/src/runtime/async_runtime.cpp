#include "vorlane_desktop/runtime/async_runtime.hpp"

namespace vorlane_desktop::runtime {

AsyncRuntime::AsyncRuntime(std::size_t task_threads, std::size_t blocking_threads,
                           std::size_t search_threads)
    : tasks_(task_threads), blocking_(blocking_threads), searches_(search_threads) {}

AsyncRuntime::~AsyncRuntime() {
  // Pool work first: a task waiting on it is then dropped with the tasks.
  searches_.stop();
  blocking_.stop();
  tasks_.stop();
  // Their answers find the task pool stopped and are dropped with it.
  own_threads_.join_all();
  searches_.join();
  blocking_.join();
  tasks_.join();
}

vorlane_model::error::AppError blocking_failed() {
  vorlane_model::error::AppError error("internal_error", kBlockingFailedMessage);
  return error;
}

}  // namespace vorlane_desktop::runtime
