#include "vorlane_desktop/runtime/async_runtime.hpp"

namespace vorlane_desktop::runtime {

AsyncRuntime::AsyncRuntime(std::size_t task_threads, std::size_t blocking_threads)
    : tasks_(task_threads), blocking_(blocking_threads) {}

AsyncRuntime::~AsyncRuntime() {
  // Blocking work first: a task waiting on it is then dropped with the tasks.
  blocking_.stop();
  tasks_.stop();
  blocking_.join();
  tasks_.join();
}

vorlane_model::error::AppError blocking_failed() {
  vorlane_model::error::AppError error("internal_error", kBlockingFailedMessage);
  return error;
}

}  // namespace vorlane_desktop::runtime
