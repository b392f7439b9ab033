#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::testing {

// A child process in a process group of its own. Dropping it kills the whole
// group (what it started too) and reaps the child, so a failed test leaves
// nothing running.
class ChildProcess {
 public:
  // Starts `argv[0]` (looked up in PATH) with `argv`, the parent's
  // environment plus `extra_environment` ("NAME=value"), and `keep_fd`
  // (when not -1) left open in the child.
  [[nodiscard]] static vorlane_model::error::Result<ChildProcess> start(
      const std::vector<std::string>& argv, const std::vector<std::string>& extra_environment,
      int keep_fd = -1);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  [[nodiscard]] pid_t pid() const { return pid_; }
  // Whether the child is still running (reaps it when it has ended).
  [[nodiscard]] bool running();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  void stop();
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace vorlane_desktop::testing
