#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>

#include "vorlane_model/fs/unique_fd.hpp"
#include "vorlane_module_runtime/process/worker_limits.hpp"

namespace vorlane_module_runtime::process {

// The host's hold on one started keeper (see containment.hpp): its pid, the
// control pipe whose closing tells it to end the worker's whole tree, and
// the report pipe on which it says how the worker ended.
//
// Thread safety: `end_now` may be called from any thread while the owner
// runs; one mutex guards the keeper's state, and the pid is never signalled
// or waited for once it has been reaped.
class ChildKeeper {
 public:
  ChildKeeper(pid_t pid, vorlane_model::fs::UniqueFd control, vorlane_model::fs::UniqueFd report)
      : pid_(pid), control_(std::move(control)), report_(std::move(report)) {}

  [[nodiscard]] pid_t pid() const { return pid_; }
  // Tells the keeper to end the tree and waits, boundedly, until it has;
  // the keeper is left for `finish` to reap.
  void end_now();
  // Ends the tree as `end_now` does, reaps the keeper and returns how the
  // worker ended on its own, if it did. A keeper that does not end in time
  // is killed; one that still does not end is left (a process stuck in the
  // kernel) rather than holding the run.
  std::optional<WorkerEnd> finish();

 private:
  std::mutex mutex_;
  pid_t pid_;                            // guarded by mutex_
  bool reaped_ = false;                  // guarded by mutex_; also set for a keeper given up on
  vorlane_model::fs::UniqueFd control_;  // guarded by mutex_
  vorlane_model::fs::UniqueFd report_;   // guarded by mutex_
};

// Owns a started worker through its keeper. Dropping it ends every process
// of the run and reaps the keeper (`ChildKeeper::finish`).
class ChildGuard {
 public:
  ChildGuard() = default;
  explicit ChildGuard(std::shared_ptr<ChildKeeper> keeper) : keeper_(std::move(keeper)) {}
  ChildGuard(ChildGuard&&) noexcept = default;
  ChildGuard& operator=(ChildGuard&& other) noexcept {
    if (this != &other) {
      reset();
      keeper_ = std::move(other.keeper_);
    }
    return *this;
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  ~ChildGuard() { reset(); }

  [[nodiscard]] pid_t pid() const { return keeper_ ? keeper_->pid() : -1; }
  // A share for a canceller on another thread, which must not keep the
  // keeper from being reaped: it holds a weak reference.
  [[nodiscard]] std::weak_ptr<ChildKeeper> keeper() const { return keeper_; }
  // Ends the run's processes, reaps the keeper and says how the worker
  // ended on its own (empty when the host ended it, or when already reset).
  std::optional<WorkerEnd> finish();
  void reset() { (void)finish(); }

 private:
  std::shared_ptr<ChildKeeper> keeper_;
};

}  // namespace vorlane_module_runtime::process
