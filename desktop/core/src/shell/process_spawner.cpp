/*
 * Starts programs without waiting for them and collects their exit statuses in the background, so
 * that they do not stay behind as zombies. PosixSpawner starts the child and hands its pid to a
 * ChildReaper, whose thread sleeps while it has no children and polls while it has some. A mutex
 * guards the pid list, which adopt and the thread share.
 */
#include "vorlane_desktop/shell/process_spawner.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "vorlane_model/error/try.hpp"

extern char** environ;

namespace vorlane_desktop::shell {

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(50);
}

ChildReaper::ChildReaper() : thread_([this](std::stop_token stop) { run(stop); }) {}

ChildReaper::~ChildReaper() {
  thread_.request_stop();
  wake_.notify_all();
}

void ChildReaper::adopt(pid_t child) {
  {
    std::lock_guard lock(mutex_);
    children_.push_back(child);
  }
  wake_.notify_all();
}

std::size_t ChildReaper::pending() const {
  std::lock_guard lock(mutex_);
  return children_.size();
}

void ChildReaper::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(mutex_);
      if (children_.empty()) {
        // With no children there is nothing to poll, so this sleeps until adopt or a stop request
        // wakes it.
        wake_.wait(lock, stop, [this] { return !children_.empty(); });
      } else {
        // A child's exit does not signal wake_, hence the polling. The predicate is constantly
        // false, so only the timeout or a stop request ends this wait.
        wake_.wait_for(lock, stop, kPollInterval, [] { return false; });
      }
    }
    collect();
  }
}

void ChildReaper::collect() {
  std::lock_guard lock(mutex_);
  // Waits for each pid by itself, so children started elsewhere in the process keep their status.
  // A result of 0 means still running, and the pid stays for the next round.
  std::erase_if(children_, [](pid_t child) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    // ECHILD: nothing left to collect under this pid.
    return done == child || (done < 0 && errno != EINTR);
  });
}

vorlane_model::error::Result<pid_t> start_child(const std::filesystem::path& program,
                                                const std::string& argument) {
  // Copies, because argv needs writable strings; posix_spawn takes the argument as it is, with no
  // shell to interpret it.
  std::string name = program.native();
  std::string value = argument;
  char* argv[] = {name.data(), value.data(), nullptr};
  // The program's own descriptors are close-on-exec; this also keeps back
  // those a library opened without the flag (libcurl's socket pairs).
  posix_spawn_file_actions_t actions;
  // These functions return the error number instead of setting errno.
  int failed = ::posix_spawn_file_actions_init(&actions);
  if (failed != 0) return std::unexpected(vorlane_model::error::AppError::from_errno(failed));
  // 3 is the first descriptor after standard input, output and error, which the child keeps.
  failed = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = 0;
  // posix_spawn does not search PATH, so the program must be given by its path.
  if (failed == 0) failed = ::posix_spawn(&child, name.c_str(), &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::unexpected(vorlane_model::error::AppError::from_errno(failed));
  return child;
}

vorlane_model::error::Result<void> PosixSpawner::spawn(const std::filesystem::path& program,
                                                       const std::string& argument) {
  VORLANE_ASSIGN_OR_RETURN(pid_t child, start_child(program, argument));
  // From here on the reaper alone waits for this pid.
  reaper_.adopt(child);
  return {};
}

ProcessSpawner& system_spawner() {
  static PosixSpawner spawner;
  return spawner;
}

}  // namespace vorlane_desktop::shell
