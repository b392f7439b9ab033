#include "vorlane_module_runtime/process/child_guard.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "vorlane_module_runtime/process/keeper_report.hpp"

namespace vorlane_module_runtime::process {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A keeper ends its tree within milliseconds; these bounds only keep a
// process stuck in the kernel from holding the run (and the one job thread
// behind it) for ever.
constexpr auto kEndLimit = 5s;
constexpr auto kKilledEndLimit = 1s;

// Whether `pid` has exited within `bound`; `reap` takes its exit status too.
bool await_exit(pid_t pid, Clock::duration bound, bool reap) {
  const auto deadline = Clock::now() + bound;
  auto pause = 100us;
  for (;;) {
    siginfo_t info{};
    const int options = WEXITED | WNOHANG | (reap ? 0 : WNOWAIT);
    const int got = ::waitid(P_PID, static_cast<id_t>(pid), &info, options);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return true;  // ECHILD: nothing of ours is left to wait for
    if (info.si_pid == pid) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, 1ms);
  }
}

}  // namespace

void ChildKeeper::end_now() {
  const std::lock_guard lock(mutex_);
  if (reaped_ || pid_ <= 0) return;
  control_.reset();
  if (!await_exit(pid_, kEndLimit, false)) (void)::kill(pid_, SIGKILL);
}

std::optional<WorkerEnd> ChildKeeper::finish() {
  const std::lock_guard lock(mutex_);
  if (reaped_ || pid_ <= 0) return std::nullopt;
  control_.reset();
  if (!await_exit(pid_, kEndLimit, true)) {
    (void)::kill(pid_, SIGKILL);
    (void)::killpg(pid_, SIGKILL);
    if (!await_exit(pid_, kKilledEndLimit, true)) {
      reaped_ = true;  // never signalled again: its pid may be another's soon
      return std::nullopt;
    }
  }
  reaped_ = true;
  KeeperReport report;
  for (;;) {
    const ssize_t got = ::read(report_.get(), &report, sizeof report);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof report)) return std::nullopt;
    return WorkerEnd{report.wait_status, report.peak_resident_kib * 1024};
  }
}

std::optional<WorkerEnd> ChildGuard::finish() {
  if (!keeper_) return std::nullopt;
  auto end = keeper_->finish();
  keeper_.reset();
  return end;
}

}  // namespace vorlane_module_runtime::process
