#include "vorlane_module_runtime/process/spawn_worker.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <string_view>

#include "vorlane_model/fs/file_system.hpp"

namespace vorlane_module_runtime::process {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::fs::UniqueFd;

// The descriptor the child's status pipe is moved to; everything above it is
// closed before execve, and it closes itself there (close-on-exec).
constexpr int kStatusFd = 3;

struct PipePair {
  UniqueFd read;
  UniqueFd write;
};

Result<PipePair> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    return fail("worker_spawn_failed", "Не удалось запустить worker");
  }
  return PipePair{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Everything the child needs, as plain C data made before the fork.
struct ChildPlan {
  std::vector<std::string> storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  const char* program = nullptr;
  const char* folder = nullptr;
  pid_t parent = 0;
  int input = -1;
  int output = -1;
  int errors = -1;
  int status = -1;
};

std::vector<char*> c_list(std::vector<std::string>& texts, std::size_t from, std::size_t count) {
  std::vector<char*> list;
  list.reserve(count + 1);
  for (std::size_t i = from; i < from + count; ++i) list.push_back(texts[i].data());
  list.push_back(nullptr);
  return list;
}

// Async-signal-safe only: no allocation, no locks, no stdio.
[[noreturn]] void report_and_exit(int status_fd) {
  const int error_number = errno;
  (void)!::write(status_fd, &error_number, sizeof error_number);
  ::_exit(127);
}

// A copy of `fd` above the standard three, so that moving the copies onto
// 0..2 cannot overwrite one that is still to be moved.
int lift(int fd) {
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
}

[[noreturn]] void run_child(const ChildPlan& plan) {
  int status = plan.status;
  if (::setpgid(0, 0) != 0) report_and_exit(status);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(status);
  if (::getppid() != plan.parent) ::_exit(127);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  (void)::sigaction(SIGPIPE, &default_action, nullptr);
  sigset_t none;
  (void)::sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  status = lift(status);
  const int input = lift(plan.input);
  const int output = lift(plan.output);
  const int errors = lift(plan.errors);
  if (status < 0 || input < 0 || output < 0 || errors < 0) report_and_exit(plan.status);
  // dup2 leaves the copies at 0..2 open across execve.
  if (::dup2(input, 0) != 0 || ::dup2(output, 1) != 1 || ::dup2(errors, 2) != 2) {
    report_and_exit(status);
  }
  if (::dup3(status, kStatusFd, O_CLOEXEC) != kStatusFd) report_and_exit(status);
  status = kStatusFd;
  if (::chdir(plan.folder) != 0) report_and_exit(status);
  if (::syscall(SYS_close_range, kStatusFd + 1, ~0U, 0) != 0) report_and_exit(status);
  ::execve(plan.program, plan.argv.data(), plan.envp.data());
  report_and_exit(status);
}

// The child's verdict: the status pipe closes without a word when execve
// succeeded, or carries the errno of the step that failed.
Result<void> await_exec(UniqueFd status_read) {
  int error_number = 0;
  for (;;) {
    const ssize_t got = ::read(status_read.get(), &error_number, sizeof error_number);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) return {};
    return fail("worker_spawn_failed", "Не удалось запустить worker");
  }
}

}  // namespace

Result<SpawnedWorker> spawn_worker(const SpawnPlan& plan) {
  auto input = make_pipe();
  auto output = make_pipe();
  auto errors = make_pipe();
  auto status = make_pipe();
  if (!input || !output || !errors || !status) {
    return fail("worker_spawn_failed", "Не удалось запустить worker");
  }
  ChildPlan child;
  child.storage.push_back(plan.program.string());
  child.storage.insert(child.storage.end(), plan.arguments.begin(), plan.arguments.end());
  const std::size_t argc = child.storage.size();
  child.storage.insert(child.storage.end(), plan.environment.begin(), plan.environment.end());
  child.storage.push_back(plan.working_folder.string());
  child.argv = c_list(child.storage, 0, argc);
  child.envp = c_list(child.storage, argc, plan.environment.size());
  child.program = child.storage.front().c_str();
  child.folder = child.storage.back().c_str();
  child.parent = ::getpid();
  child.input = input->read.get();
  child.output = output->write.get();
  child.errors = errors->write.get();
  child.status = status->write.get();

  const pid_t pid = ::fork();
  if (pid < 0) return fail("worker_spawn_failed", "Не удалось запустить worker");
  if (pid == 0) run_child(child);
  ChildGuard guard(pid);
  // Also from this side, so that a kill of the group right after the fork
  // cannot miss a child that has not run setpgid yet.
  (void)::setpgid(pid, pid);
  vorlane_model::fs::step("worker.spawned");
  input->read.reset();
  output->write.reset();
  errors->write.reset();
  status->write.reset();
  if (auto started = await_exec(std::move(status->read)); !started) {
    return std::unexpected(std::move(started).error());
  }
  return SpawnedWorker{std::move(guard), std::move(input->write), std::move(output->read),
                       std::move(errors->read)};
}

std::vector<std::string> worker_environment(char* const* environment) {
  static constexpr std::array<std::string_view, 5> kExact = {
      "PATH=", "HOME=", "LANG=", "TZ=", "TMPDIR="};
  std::vector<std::string> kept;
  for (char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool keep = text.starts_with("LC_") && text.find('=') != std::string_view::npos;
    for (const auto prefix : kExact) keep = keep || text.starts_with(prefix);
    if (keep) kept.emplace_back(text);
  }
  return kept;
}

}  // namespace vorlane_module_runtime::process
