/*
 * Starts a program as the leader of a new process group and ends that group when the object is
 * dropped. running() and stop() share pid_ and reaped_: pid_ is -1 when there is nothing to
 * manage, and reaped_ keeps the child from being waited for twice.
 */
#include "vorlane_desktop_testing/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

extern char** environ;

namespace vorlane_desktop::testing {
namespace error = vorlane_model::error;

error::Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& extra_environment,
                                                int keep_fd) {
  std::vector<std::string> environment;
  for (char** at = environ; *at != nullptr; ++at) environment.emplace_back(*at);
  environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Pointers are taken only once `environment` is complete, since adding entries could move the
  // strings.
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means the child's own pid becomes the group id, which is why stop() can signal -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  // A descriptor made with O_CLOEXEC stays open in the child only if cleared.
  if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
  pid_t pid = -1;
  int failed = posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), env.data());
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns the error number itself rather than setting errno.
  if (failed != 0) return std::unexpected(error::AppError::from_errno(failed));
  return ChildProcess(pid);
}

// The source is left with -1, so its destructor signals nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), reaped_(other.reaped_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  stop();
}

bool ChildProcess::running() {
  if (pid_ < 0 || reaped_) return false;
  int status = 0;
  // WNOHANG returns at once; a match means the child has ended and is now reaped.
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

void ChildProcess::stop() {
  if (pid_ < 0) return;
  // The group, politely first: WebKitWebDriver and the program it started
  // live there too.
  kill(-pid_, SIGTERM);
  // Up to 50 waits of 20 ms, about one second, for the child to end by itself.
  for (int i = 0; i < 50 && running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Sent even if the child has ended, as others in its group may have ignored SIGTERM.
  kill(-pid_, SIGKILL);
  if (!reaped_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

}  // namespace vorlane_desktop::testing
