#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::shell {

// Starts a program with one argument and the standard streams inherited
// (no other descriptor), without waiting for it. The seam through which the program opens web
// addresses, so that tests start no browser.
class ProcessSpawner {
 public:
  virtual ~ProcessSpawner() = default;
  // A failure to start uses the file-system conversion of its errno.
  [[nodiscard]] virtual vorlane_model::error::Result<void> spawn(
      const std::filesystem::path& program, const std::string& argument) = 0;
};

// Collects the exit of the children handed to it, so that none stays a
// zombie, without a SIGCHLD handler that would take other children's
// exits from their owners: one thread polls each of its own pids with
// waitpid(WNOHANG) every 50 ms while it has any, and sleeps otherwise.
//
// Threads: owns that thread; the destructor stops and joins it. A child
// still running then is left to the system, which collects it once this
// process has ended. Locking: one mutex over the pid list, never held while
// anything else is locked.
class ChildReaper {
 public:
  ChildReaper();
  ~ChildReaper();
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  void adopt(pid_t child);
  // Children adopted and not yet collected.
  [[nodiscard]] std::size_t pending() const;

 private:
  void run(std::stop_token stop);
  void collect();

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<pid_t> children_;  // guarded by mutex_
  std::jthread thread_;          // last: stopped before the members it uses go
};

// Starts `program` with `argument` through posix_spawn (the environment
// passed on, the standard streams inherited, every other descriptor closed)
// and answers its pid.
[[nodiscard]] vorlane_model::error::Result<pid_t> start_child(const std::filesystem::path& program,
                                                              const std::string& argument);

// The production spawner: start_child, the child handed to its reaper.
class PosixSpawner final : public ProcessSpawner {
 public:
  [[nodiscard]] vorlane_model::error::Result<void> spawn(const std::filesystem::path& program,
                                                         const std::string& argument) override;

 private:
  ChildReaper reaper_;
};

// The process's spawner, made on first use.
[[nodiscard]] ProcessSpawner& system_spawner();

}  // namespace vorlane_desktop::shell
