#include "vorlane_module_runtime/process/spawn_worker.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_module_runtime/process/containment.hpp"
#include "vorlane_module_runtime/process/keeper_report.hpp"

namespace vorlane_module_runtime::process {

namespace {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::fs::UniqueFd;

// The keeper's descriptor slots; everything else it inherited is closed.
constexpr int kInput = 3;
constexpr int kOutput = 4;
constexpr int kErrors = 5;
constexpr int kStatus = 6;
constexpr int kControl = 7;
constexpr int kReport = 8;
constexpr std::array<int, 6> kSlots = {kInput, kOutput, kErrors, kStatus, kControl, kReport};
// The worker's status pipe once its standard three are in place; everything
// above it is closed before execve, and it closes itself there.
constexpr int kWorkerStatus = 3;
// What a keeper puts on the status pipe when the system refused its
// namespaces (an errno is never negative).
constexpr int kNamespaceRefused = -1;
constexpr std::size_t kKeeperStackBytes = 256 * 1024;
// How long the keeper sleeps between looks at its control pipe and its
// children while nothing happens.
constexpr int kWatchMillis = 50;
// The subreaper's bound on ending its tree: a process that SIGKILL cannot
// end within it is stuck in the kernel.
constexpr int kEndTreeRounds = 10'000;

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

// Everything keeper and worker need, as plain C data made before the fork.
struct ChildPlan {
  std::vector<std::string> storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  const char* program = nullptr;
  const char* folder = nullptr;
  pid_t host = 0;
  std::array<int, 6> fds{};  // the host's copies of the child's ends, in kSlots order
  Containment containment = Containment::pid_namespace;
  bool user_namespace = false;
  std::string uid_map;
  std::string gid_map;
  WorkerLimits limits;
};

std::vector<char*> c_list(std::vector<std::string>& texts, std::size_t from, std::size_t count) {
  std::vector<char*> list;
  list.reserve(count + 1);
  for (std::size_t i = from; i < from + count; ++i) list.push_back(texts[i].data());
  list.push_back(nullptr);
  return list;
}

// Below here up to spawn_contained: async-signal-safe only, no allocation,
// no locks, no stdio; the keeper is a copy of a multi-threaded process that
// never calls execve.

[[noreturn]] void report_and_exit(int status_fd, int code) {
  (void)!::write(status_fd, &code, sizeof code);
  ::_exit(127);
}

[[noreturn]] void report_errno_and_exit(int status_fd) {
  report_and_exit(status_fd, errno);
}

bool write_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// A user namespace that maps only the own uid and gid, so the worker keeps
// exactly the file access it had. Kernels without "setgroups" allow the gid
// map without it.
bool map_own_ids(const ChildPlan& plan) {
  if (!write_file("/proc/self/setgroups", "deny") && errno != ENOENT) return false;
  return write_file("/proc/self/gid_map", plan.gid_map) &&
         write_file("/proc/self/uid_map", plan.uid_map);
}

void set_signal(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  (void)::sigaction(signal, &action, nullptr);
}

void clear_signal_mask() {
  sigset_t none;
  (void)::sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool set_limit(int resource, std::uint64_t value) {
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  return ::setrlimit(resource, &limit) == 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kShadowMemory = true;
#else
constexpr bool kShadowMemory = false;
#endif
#else
constexpr bool kShadowMemory = false;
#endif

bool apply_limits(const ChildPlan& plan) {
  // A sanitized build's shadow memory reserves terabytes of address space.
  if (!kShadowMemory && (!set_limit(RLIMIT_AS, plan.limits.address_space_bytes) ||
                         !set_limit(RLIMIT_DATA, plan.limits.data_bytes))) {
    return false;
  }
  if (!set_limit(RLIMIT_FSIZE, plan.limits.file_bytes)) return false;
  return plan.containment != Containment::pid_namespace ||
         set_limit(RLIMIT_NPROC, plan.limits.tasks);
}

[[noreturn]] void run_worker(const ChildPlan& plan, pid_t keeper) {
  if (::setpgid(0, 0) != 0) report_errno_and_exit(kStatus);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_errno_and_exit(kStatus);
  if (::getppid() != keeper) ::_exit(127);
  set_signal(SIGPIPE, SIG_DFL);
  set_signal(SIGXFSZ, SIG_DFL);
  clear_signal_mask();
  if (!apply_limits(plan)) report_errno_and_exit(kStatus);
  // dup2 leaves the copies at 0..2 open across execve; the slots lie above them.
  if (::dup2(kInput, 0) != 0 || ::dup2(kOutput, 1) != 1 || ::dup2(kErrors, 2) != 2) {
    report_errno_and_exit(kStatus);
  }
  if (::dup3(kStatus, kWorkerStatus, O_CLOEXEC) != kWorkerStatus) report_errno_and_exit(kStatus);
  if (::chdir(plan.folder) != 0) report_errno_and_exit(kWorkerStatus);
  if (::syscall(SYS_close_range, kWorkerStatus + 1, ~0U, 0) != 0) {
    report_errno_and_exit(kWorkerStatus);
  }
  ::execve(plan.program, plan.argv.data(), plan.envp.data());
  report_errno_and_exit(kWorkerStatus);
}

void report_end(int status, const rusage& usage) {
  const KeeperReport ended{status, static_cast<std::uint64_t>(usage.ru_maxrss)};
  (void)!::write(kReport, &ended, sizeof ended);
}

// Reaps every child that has ended; the worker's own end is reported once,
// unless the host already ended the run (then it was the host's kill).
void reap_ended(pid_t worker, bool& worker_ended, bool report) {
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t pid = ::wait4(-1, &status, WNOHANG, &usage);
    if (pid < 0 && errno == EINTR) continue;
    if (pid <= 0) return;
    if (pid != worker || worker_ended) continue;
    worker_ended = true;
    if (report) report_end(status, usage);
  }
}

// Ends a worker the host's end of the run found not yet reaped. One that was
// already exiting (the host saw its pipes close a moment before it became a
// zombie) keeps the status it exits with, which is then reported; a SIGKILL
// status is this kill's.
void end_worker(pid_t worker, bool& worker_ended) {
  if (worker_ended) return;
  (void)::kill(worker, SIGKILL);
  int status = 0;
  rusage usage{};
  while (::wait4(worker, &status, 0, &usage) < 0) {
    if (errno != EINTR) return;
  }
  worker_ended = true;
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) report_end(status, usage);
}

bool has_children() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// "/proc/self/task/<pid>/children" of the single-threaded keeper.
void children_path(std::array<char, 64>& path) {
  constexpr std::string_view kHead = "/proc/self/task/";
  constexpr std::string_view kTail = "/children";
  std::array<char, 16> digits{};
  std::size_t count = 0;
  for (auto pid = static_cast<unsigned long>(::getpid()); pid != 0 || count == 0; pid /= 10) {
    digits[count++] = static_cast<char>('0' + pid % 10);
  }
  std::size_t at = 0;
  for (const char c : kHead) path[at++] = c;
  while (count > 0) path[at++] = digits[--count];
  for (const char c : kTail) path[at++] = c;
  path[at] = '\0';
}

// Kills every direct child the kernel lists; false when it lists none.
bool kill_listed_children(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<char, 4096> chunk{};
  long pid = 0;
  bool any = false;
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] >= '0' && chunk[i] <= '9') {
        pid = pid * 10 + (chunk[i] - '0');
        continue;
      }
      if (pid > 0) (void)::kill(static_cast<pid_t>(pid), SIGKILL);
      any = any || pid > 0;
      pid = 0;
    }
  }
  if (pid > 0) (void)::kill(static_cast<pid_t>(pid), SIGKILL);
  ::close(fd);
  return any || pid > 0;
}

// The subreaper's end of a run: every orphan of the tree is a child of the
// keeper, so killing its children until none is left ends the whole tree;
// a child killed while forking hands its own children to the keeper too.
void end_tree(pid_t worker, bool& worker_ended) {
  std::array<char, 64> path{};
  children_path(path);
  const timespec pause{0, 1'000'000};
  for (int round = 0; round < kEndTreeRounds && has_children(); ++round) {
    if (!kill_listed_children(path.data())) (void)::killpg(worker, SIGKILL);
    reap_ended(worker, worker_ended, false);
    (void)::nanosleep(&pause, nullptr);
  }
}

[[noreturn]] void watch(const ChildPlan& plan, pid_t worker) {
  bool worker_ended = false;
  for (;;) {
    pollfd control{kControl, POLLIN, 0};
    const int ready = ::poll(&control, 1, kWatchMillis);
    reap_ended(worker, worker_ended, true);
    // The host never writes: readiness is the pipe closing, because the
    // host ended the run or died.
    if (ready > 0) break;
  }
  end_worker(worker, worker_ended);
  // As the first process of the namespace, the keeper takes every other
  // process of it along when it exits.
  if (plan.containment == Containment::subreaper) end_tree(worker, worker_ended);
  ::_exit(0);
}

// Lifts the six ends above the slots first, so that moving them into the
// slots cannot overwrite one still to be moved.
void take_slots(const ChildPlan& plan) {
  std::array<int, 6> lifted{};
  for (std::size_t i = 0; i < kSlots.size(); ++i) {
    lifted[i] = ::fcntl(plan.fds[i], F_DUPFD_CLOEXEC, kReport + 1);
    if (lifted[i] < 0) report_errno_and_exit(plan.fds[3]);
  }
  for (std::size_t i = 0; i < kSlots.size(); ++i) {
    if (::dup3(lifted[i], kSlots[i], O_CLOEXEC) != kSlots[i]) report_errno_and_exit(lifted[3]);
  }
  if (::syscall(SYS_close_range, kReport + 1, ~0U, 0) != 0) report_errno_and_exit(kStatus);
  if (::syscall(SYS_close_range, 0, 2, 0) != 0) report_errno_and_exit(kStatus);
}

[[noreturn]] void keep(const ChildPlan& plan) {
  // Every other descriptor of the host closed: a keeper holding another
  // run's pipe would keep that run from seeing its worker's end.
  take_slots(plan);
  // The host's handlers are not the keeper's to run, and an ignored SIGCHLD
  // would reap the worker before its end could be read.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) set_signal(signal, SIG_DFL);
  }
  set_signal(SIGPIPE, SIG_IGN);
  clear_signal_mask();
  if (::setpgid(0, 0) != 0) report_errno_and_exit(kStatus);
  if (plan.containment == Containment::pid_namespace) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_errno_and_exit(kStatus);
    if (plan.user_namespace && !map_own_ids(plan)) report_and_exit(kStatus, kNamespaceRefused);
  } else {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) report_errno_and_exit(kStatus);
    if (::getppid() != plan.host) ::_exit(127);
  }
  const pid_t keeper = ::getpid();
  const pid_t worker = ::_Fork();
  if (worker < 0) report_errno_and_exit(kStatus);
  if (worker == 0) run_worker(plan, keeper);
  for (const int slot : {kInput, kOutput, kErrors, kStatus}) ::close(slot);
  watch(plan, worker);
}

int keeper_entry(void* plan) {
  keep(*static_cast<const ChildPlan*>(plan));
}

// The child's verdict: the status pipe closes without a word when execve
// succeeded, or carries the errno of the step that failed, or
// kNamespaceRefused.
std::optional<int> await_exec(UniqueFd status_read) {
  int code = 0;
  for (;;) {
    const ssize_t got = ::read(status_read.get(), &code, sizeof code);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) return std::nullopt;
    return got == static_cast<ssize_t>(sizeof code) ? code : EIO;
  }
}

bool namespaces_refused(int error_number) {
  return error_number == EPERM || error_number == EINVAL || error_number == ENOSPC ||
         error_number == EUSERS || error_number == ENOSYS || error_number == EACCES;
}

ChildPlan child_plan(const SpawnPlan& plan, Containment containment) {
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
  child.host = ::getpid();
  child.containment = containment;
  child.user_namespace = containment == Containment::pid_namespace && ::geteuid() != 0;
  child.uid_map = std::to_string(::getuid()) + " " + std::to_string(::getuid()) + " 1\n";
  child.gid_map = std::to_string(::getgid()) + " " + std::to_string(::getgid()) + " 1\n";
  child.limits = plan.limits;
  return child;
}

// Forks or clones the keeper; -1 with errno when the system refuses.
pid_t start_keeper(ChildPlan& child) {
  if (child.containment == Containment::subreaper) {
    const pid_t pid = ::fork();
    if (pid == 0) keep(child);
    return pid;
  }
  // The keeper runs on a stack of its own in its copy of the address space
  // (no CLONE_VM), so this buffer only has to outlive the clone call.
  std::vector<std::uint64_t> stack(kKeeperStackBytes / sizeof(std::uint64_t));
  int flags = CLONE_NEWPID | SIGCHLD;
  if (child.user_namespace) flags |= CLONE_NEWUSER;
  return ::clone(keeper_entry, stack.data() + stack.size(), flags, &child);
}

struct Pipes {
  PipePair input, output, errors, status, control, report;
};

Result<Pipes> make_pipes() {
  auto input = make_pipe();
  auto output = make_pipe();
  auto errors = make_pipe();
  auto status = make_pipe();
  auto control = make_pipe();
  auto report = make_pipe();
  if (!input || !output || !errors || !status || !control || !report) {
    return fail("worker_spawn_failed", "Не удалось запустить worker");
  }
  // Read once the keeper has ended; a keeper given up on must not block it.
  if (::fcntl(report->read.get(), F_SETFL, O_NONBLOCK) != 0) {
    return fail("worker_spawn_failed", "Не удалось запустить worker");
  }
  return Pipes{std::move(*input),  std::move(*output),  std::move(*errors),
               std::move(*status), std::move(*control), std::move(*report)};
}

Result<SpawnedWorker> spawn_contained(const SpawnPlan& plan, Containment containment,
                                      bool& refused) {
  VORLANE_ASSIGN_OR_RETURN(auto pipes, make_pipes());
  ChildPlan child = child_plan(plan, containment);
  child.fds = {pipes.input.read.get(),   pipes.output.write.get(), pipes.errors.write.get(),
               pipes.status.write.get(), pipes.control.read.get(), pipes.report.write.get()};
  const pid_t pid = start_keeper(child);
  if (pid < 0) {
    refused = containment == Containment::pid_namespace && namespaces_refused(errno);
    return fail("worker_spawn_failed", "Не удалось запустить worker");
  }
  ChildGuard guard(std::make_shared<ChildKeeper>(pid, std::move(pipes.control.write),
                                                 std::move(pipes.report.read)));
  // Also from this side, so that a kill of the group right after the fork
  // cannot miss a keeper that has not run setpgid yet.
  (void)::setpgid(pid, pid);
  vorlane_model::fs::step("worker.spawned");
  pipes.input.read.reset();
  pipes.output.write.reset();
  pipes.errors.write.reset();
  pipes.status.write.reset();
  pipes.control.read.reset();
  pipes.report.write.reset();
  if (const auto code = await_exec(std::move(pipes.status.read))) {
    refused = *code == kNamespaceRefused;
    return fail("worker_spawn_failed", "Не удалось запустить worker");
  }
  return SpawnedWorker{std::move(guard), std::move(pipes.input.write), std::move(pipes.output.read),
                       std::move(pipes.errors.read)};
}

}  // namespace

Result<SpawnedWorker> spawn_worker(const SpawnPlan& plan) {
  bool refused = false;
  if (worker_containment() == Containment::pid_namespace) {
    auto started = spawn_contained(plan, Containment::pid_namespace, refused);
    if (!refused) return started;
    settle_on_subreaper();
  }
  return spawn_contained(plan, Containment::subreaper, refused);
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
