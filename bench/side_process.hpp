// Runs a benchmark's side in a fresh process of its own: the benchmark
// program started again with the side's name and the library's folder, so
// that nothing the other side or the set-up did counts.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "search_library.hpp"

extern char** environ;

namespace vorlane_bench {

// What `self name root` printed on its standard output.
inline std::string run_side(const char* self, const char* name, const std::filesystem::path& root) {
  int pipe_fds[2];
  check(::pipe(pipe_fds) == 0, "a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  const std::string root_text = root.string();
  char* arguments[] = {const_cast<char*>(self), const_cast<char*>(name),
                       const_cast<char*>(root_text.c_str()), nullptr};
  pid_t child = 0;
  check(posix_spawn(&child, self, &actions, nullptr, arguments, environ) == 0, "starting a side");
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[64];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  check(::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0,
        "a side's run");
  return out;
}

}  // namespace vorlane_bench
