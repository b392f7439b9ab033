#pragma once

#include <sys/types.h>

#include <utility>

namespace vorlane_module_runtime::process {

// Owns a started worker, the leader of its own process group. Dropping it
// kills the whole group with SIGKILL and reaps the child, so grandchildren
// that stayed in the group die with it. Errors of both steps are ignored.
class ChildGuard {
 public:
  ChildGuard() = default;
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ChildGuard(ChildGuard&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ChildGuard& operator=(ChildGuard&& other) noexcept {
    if (this != &other) {
      reset();
      pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  ~ChildGuard() { reset(); }

  [[nodiscard]] pid_t pid() const { return pid_; }
  void reset();

 private:
  pid_t pid_ = -1;
};

}  // namespace vorlane_module_runtime::process
