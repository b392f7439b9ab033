// Hostile workers against the end of a run: whatever a worker does to its
// process group, its session, its memory, its files or its process count,
// the run ends in bounded time, with the limit's error where one stopped it,
// and nothing it started outlives it. Under both containments.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "run_support.hpp"
#include "vorlane_module_runtime/process/child_guard.hpp"
#include "vorlane_module_runtime/process/containment.hpp"
#include "vorlane_module_runtime/process/worker_invocation.hpp"
#include "vorlane_module_runtime/process/worker_limits.hpp"
#include "vorlane_module_runtime_testing/test_worker_module.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_module_runtime::process {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSink;
using testing::selection_in;
using vorlane_model::import::ImportSummary;
using vorlane_model::json::Value;
using vorlane_module_runtime_testing::TestWorkerModule;
using vorlane_testing::TestFolder;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryLimited = false;
#else
constexpr bool kMemoryLimited = true;
#endif

// The processes, not yet reaped zombies, whose name is `tag`.
std::vector<pid_t> tagged(const std::string& tag) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) {
      continue;
    }
    if (line.substr(open + 1, close - open - 1) != tag || line[close + 2] == 'Z') continue;
    found.push_back(std::stoi(name));
  }
  return found;
}

bool alive(const std::filesystem::path& pid_file) {
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && line[close + 2] != 'Z';
}

std::uintmax_t size_of(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

// The list a worker completes an exchange with, or an empty one.
std::vector<std::string> echoed(const TestWorkerModule& module, const std::filesystem::path& job) {
  std::vector<std::string> seen;
  ExchangeSpec spec{Value::object(),
                    job,
                    job,
                    "start",
                    "import_contract",
                    1,
                    {},
                    [&seen](const Value& body) -> vorlane_model::error::Result<void> {
                      seen = body.get<std::vector<std::string>>();
                      return {};
                    }};
  if (!module.invocation().exchange(spec, {})) return {};
  return seen;
}

// One import run bounded by a watchdog: a run that still hangs after 20 s
// has its tagged processes killed so that the test can report it.
vorlane_model::error::Result<ImportSummary> bounded_run(const WorkerInvocation& invocation,
                                                        const std::filesystem::path& job,
                                                        const std::string& tag, bool& hung) {
  std::packaged_task<vorlane_model::error::Result<ImportSummary>()> task([&] {
    RecordingSink sink;
    return invocation.execute_limited(selection_in(job), {}, sink, {}, std::nullopt);
  });
  auto answer = task.get_future();
  std::thread runner(std::move(task));
  hung = answer.wait_for(20s) != std::future_status::ready;
  while (answer.wait_for(50ms) != std::future_status::ready) {
    for (const pid_t pid : tagged(tag)) ::kill(pid, SIGKILL);
  }
  runner.join();
  return answer.get();
}

struct TreeCase {
  std::string name;
  Value scenario;
  std::string code;  // empty: the run succeeds
  std::string message;
  std::uint64_t file_bytes = WorkerLimits{}.file_bytes;
};

TEST(WorkerTreeTest, EachHostileRunEndsWithEveryProcessItStartedUnderBothContainments) {
  const TreeCase cases[] = {
      {"leaves its process group", {{"name", "leave_group"}}, "", ""},
      {"setsid grandchild that keeps writing", {{"name", "setsid_writer"}}, "", ""},
      {"forks many", {{"name", "fork_many"}, {"count", 200}}, "", ""},
      {"allocates and touches 1 GiB",
       {{"name", "allocate"}, {"mib", 1024}},
       kMemoryLimited ? "worker_limit_exceeded" : "",
       kMemoryLimited ? "Worker превысил предел памяти" : ""},
      {"writes 2 MiB past a 1 MiB file limit",
       {{"name", "write_file"}, {"mib", 2}},
       "worker_limit_exceeded",
       "Worker превысил предел размера файла",
       1 << 20},
  };
  int index = 0;
  for (const auto containment : {Containment::pid_namespace, Containment::subreaper}) {
    const ScopedContainment forced(containment);
    for (const auto& one : cases) {
      SCOPED_TRACE(one.name + (containment == Containment::subreaper ? ", subreaper" : ""));
      const std::string tag =
          "vlt" + std::to_string(::getpid() % 100000) + "-" + std::to_string(index++);
      Value scenario = one.scenario;
      scenario["tag"] = tag;
      const TestWorkerModule module(scenario);
      TestFolder job;
      auto invocation = module.invocation();
      invocation.limits.file_bytes = one.file_bytes;
      bool hung = false;
      const auto started = std::chrono::steady_clock::now();
      auto result = bounded_run(invocation, job.path(), tag, hung);
      EXPECT_FALSE(hung);
      EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
      // Nothing is left the moment the run has returned.
      EXPECT_TRUE(tagged(tag).empty());
      EXPECT_FALSE(alive(module.root() / "worker.pid"));
      EXPECT_FALSE(alive(module.root() / "grandchild.pid"));
      const auto log = module.root() / "grandchild.log";
      const auto written = size_of(log);
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(size_of(log), written);
      if (one.code.empty()) {
        EXPECT_TRUE(result.has_value()) << result.error();
        continue;
      }
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().code, one.code);
      EXPECT_EQ(result.error().message, one.message);
    }
  }
}

TEST(WorkerTreeTest, AWorkerStoppedByALimitNamesItInTheDetails) {
  const TestWorkerModule module(Value{{"name", "write_file"}, {"mib", 2}});
  TestFolder job;
  auto invocation = module.invocation();
  invocation.limits.file_bytes = 1 << 20;
  RecordingSink sink;
  auto result = invocation.execute_limited(selection_in(job.path()), {}, sink, {}, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().details, (Value{{"limit", "file_size"}, {"bytes", 1 << 20}}));
}

TEST(WorkerTreeTest, EveryWorkerRunsUnderTheDefaultLimits) {
  const WorkerLimits limits;
  rlimit host_tasks{};
  ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &host_tasks), 0);
  const auto text = [](rlim_t value) {
    return value == RLIM_INFINITY ? std::string("unlimited") : std::to_string(value);
  };
  for (const auto containment : {Containment::pid_namespace, Containment::subreaper}) {
    SCOPED_TRACE(containment == Containment::subreaper ? "subreaper" : "namespace");
    const ScopedContainment forced(containment);
    const TestWorkerModule module(Value{{"name", "echo_limits"}});
    TestFolder job;
    const auto seen = echoed(module, job.path());
    ASSERT_EQ(seen.size(), 4U);
    if (kMemoryLimited) {
      EXPECT_EQ(seen[0], std::to_string(limits.address_space_bytes));
      EXPECT_EQ(seen[1], std::to_string(limits.data_bytes));
    }
    EXPECT_EQ(seen[2], std::to_string(limits.file_bytes));
    // Outside a namespace of its own the count would be the user's.
    EXPECT_EQ(seen[3], containment == Containment::pid_namespace ? std::to_string(limits.tasks)
                                                                 : text(host_tasks.rlim_cur));
  }
}

// Where the kernel applies the task limit (it never does to root), a worker
// that forks past it is refused; it ends with the run all the same.
TEST(WorkerTreeTest, AForkingWorkerIsRefusedPastTheTaskLimit) {
  if (::geteuid() == 0) GTEST_SKIP() << "the kernel applies no task limit to root";
  const TestWorkerModule module(Value{{"name", "fork_many"}, {"count", 200}});
  TestFolder job;
  RecordingSink sink;
  auto counts =
      module.invocation().execute_limited(selection_in(job.path()), {}, sink, {}, std::nullopt);
  ASSERT_TRUE(counts.has_value()) << counts.error();
  EXPECT_LT(counts->entries, WorkerLimits{}.tasks);
  EXPECT_EQ(counts->warnings, static_cast<std::uint64_t>(EAGAIN));
}

// A keeper that does not end when its control pipe closes (none of ours,
// a process stuck past it) is killed after its bound instead of holding the
// run; here a plain child that only sleeps, having left its process group.
TEST(WorkerTreeTest, AKeeperThatDoesNotEndIsKilledAfterItsBound) {
  std::array<int, 2> control{};
  std::array<int, 2> report{};
  ASSERT_EQ(::pipe2(control.data(), O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(report.data(), O_CLOEXEC | O_NONBLOCK), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)::setpgid(0, ::getpgid(::getppid()));
    for (;;) ::pause();
  }
  ::close(control[0]);
  ::close(report[1]);
  ChildKeeper keeper(child, vorlane_model::fs::UniqueFd(control[1]),
                     vorlane_model::fs::UniqueFd(report[0]));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(keeper.finish().has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), -1);  // already reaped
  EXPECT_EQ(errno, ECHILD);
}

// A host of an ordinary user puts its worker in a user namespace that maps
// only its own ids: the worker keeps them and its file access, and the task
// limit counts the run's tasks alone.
TEST(WorkerTreeTest, AnOrdinaryUsersWorkerKeepsItsIdsAndFileAccessInItsNamespace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become an ordinary user";
  constexpr uid_t kNobody = 65534;
  const TestWorkerModule ids(Value{{"name", "echo_ids"}});
  const TestWorkerModule forks(Value{{"name", "fork_many"}, {"count", 200}});
  TestFolder job;
  std::filesystem::permissions(job.path(), std::filesystem::perms::all);
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(10);
    }
    // The change of ids made the process undumpable, which a user's own
    // program is not: its "/proc/self" files would stay root's.
    (void)::prctl(PR_SET_DUMPABLE, 1);
    const auto seen = echoed(ids, job.path());
    const std::vector<std::string> expected = {"65534", "65534", "1", "1"};
    if (seen != expected) ::_exit(11);
    RecordingSink sink;
    auto counts = forks.invocation().execute_limited(selection_in(job.path() / "forks"), {}, sink,
                                                     {}, std::nullopt);
    if (!counts || counts->entries >= WorkerLimits{}.tasks || counts->warnings != EAGAIN) {
      ::_exit(12);
    }
    ::_exit(worker_containment() == Containment::pid_namespace ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(host, &status, 0), host);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vorlane_module_runtime::process
