#include "vorlane_module_runtime/process/child_guard.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>

namespace vorlane_module_runtime::process {

void ChildGuard::reset() {
  if (pid_ <= 0) return;
  (void)::killpg(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace vorlane_module_runtime::process
