#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/fs/unique_fd.hpp"
#include "vorlane_module_runtime/process/error_tail.hpp"

namespace vorlane_module_runtime::process {

// The body of the stderr reader thread: 4096-byte chunks into the tail until
// the end of the stream; once `stop` is set it takes what is already in the
// pipe and ends, so a process outside the group that keeps the pipe open
// cannot hold the run.
void read_worker_errors(std::shared_ptr<ErrorTail> tail,
                        std::shared_ptr<const std::atomic<bool>> stop,
                        vorlane_model::fs::UniqueFd errors);

// Owns the two reader threads of a run. Dropping it sets the stop flag and
// joins the stdout reader, then the stderr reader.
class ReaderGuard {
 public:
  ReaderGuard(std::shared_ptr<std::atomic<bool>> stop, std::thread output, std::thread errors)
      : stop_(std::move(stop)), output_(std::move(output)), errors_(std::move(errors)) {}
  ReaderGuard(const ReaderGuard&) = delete;
  ReaderGuard& operator=(const ReaderGuard&) = delete;
  ~ReaderGuard();

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread output_;
  std::thread errors_;
};

// Starts the two readers of a run. When a thread cannot be started the run
// fails with worker_spawn_failed "Не удалось запустить worker"; a reader that
// did start is stopped and joined first.
[[nodiscard]] vorlane_model::error::Result<std::unique_ptr<ReaderGuard>> start_readers(
    std::shared_ptr<std::atomic<bool>> stop, std::function<void()> output,
    std::function<void()> errors);

}  // namespace vorlane_module_runtime::process
