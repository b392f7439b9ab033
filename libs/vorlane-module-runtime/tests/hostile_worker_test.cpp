/*
 * Runs the host against a test worker that breaks the protocol, hangs, floods or leaves processes
 * behind, and checks the error, the time taken and what remains on disk. A JSON scenario picks the
 * worker's behaviour. Most tests go through import_with; those that need their own sink, token or
 * timeout call the invocation directly. Tests about processes learn pids from files in the module
 * root and look them up in /proc.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "run_support.hpp"
#include "vorlane_module_runtime/process/error_tail.hpp"
#include "vorlane_module_runtime/process/worker_invocation.hpp"
#include "vorlane_module_runtime_testing/test_worker_module.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_module_runtime::process {
namespace {

using namespace std::chrono_literals;
using ::testing::Each;
using testing::RecordingSink;
using testing::selection_in;
using ::testing::StartsWith;
using vorlane_model::import::CancelToken;
using vorlane_model::import::ImportSummary;
using vorlane_model::json::Value;
using vorlane_module_runtime_testing::TestWorkerModule;
using vorlane_testing::TestFolder;
using Clock = std::chrono::steady_clock;

struct Run {
  vorlane_model::error::Result<ImportSummary> result;
  RecordingSink sink;
  Clock::duration took{};
};

// One import run of the test worker; `cancel_after` cancels from another
// thread after that long.
Run import_with(const TestWorkerModule& module, const std::filesystem::path& job,
                std::optional<std::chrono::milliseconds> cancel_after = std::nullopt,
                vorlane_model::import::SourceSelection selection = {}) {
  // A caller's selection is used only if it names a scratch folder; otherwise it is replaced whole
  // by the default one for the job.
  if (selection.scratch_dir.empty()) selection = selection_in(job);
  Run run;
  CancelToken cancel;
  // Joined when the function returns, so a run that ends before the delay is over still waits here
  // for the sleeping thread. That wait is not part of `took`, which is set earlier.
  std::jthread canceller;
  if (cancel_after) {
    // The thread holds its own copy of the token, so this works only because copies share one
    // cancelled state.
    canceller = std::jthread([cancel, wait = *cancel_after] {
      std::this_thread::sleep_for(wait);
      cancel.cancel();
    });
  }
  const auto start = Clock::now();
  run.result = module.invocation().execute_limited(selection, {}, run.sink, cancel, std::nullopt);
  run.took = Clock::now() - start;
  return run;
}

// A zombie counts as gone: it runs no code and only waits for its parent to collect it. A line
// that could not be read counts as still there, so callers that poll look again.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The process name stands in parentheses and may contain some itself, so the last one is
  // searched for. In "42 (a) b) Z 1" the state is the character two places after it, "Z".
  const auto close = line.rfind(')');
  return close != std::string::npos && line.substr(close + 2, 1) == "Z";
}

// Gives 0 when the file is missing or does not start with a number. Callers must rule that out
// before they signal the pid, because kill with 0 reaches the caller's own process group.
pid_t read_pid(const std::filesystem::path& path) {
  pid_t pid = 0;
  std::ifstream(path) >> pid;
  return pid;
}

struct HostileCase {
  std::string name;
  Value scenario;
  std::string code;
  std::string message;
  std::optional<std::chrono::milliseconds> cancel_after{};
};

TEST(HostileWorkerTest, EachEndsWithItsErrorAndLeavesNoOutbox) {
  const std::string not_pinned = "Worker не соответствует закреплённому модулю";
  const auto variant = [](const char* name) {
    return Value{{"name", "hello_variant"}, {"variant", name}};
  };
  // The three cancelled rows differ in who has the last word. A worker that ignores the cancel is
  // stopped by force, one that completes anyway still counts as cancelled, and one that answers
  // with an error keeps its own code. The hello variants share one message, while an artifact in
  // the hello's place gets another.
  const HostileCase cases[] = {
      {"never says hello",
       {{"name", "silent"}},
       "worker_handshake_timeout",
       "Worker не ответил на handshake"},
      {"heartbeats only",
       {{"name", "heartbeats_only"}},
       "worker_handshake_timeout",
       "Worker не ответил на handshake"},
      {"hello then silence",
       {{"name", "hello_then_silence"}},
       "worker_heartbeat_timeout",
       "Worker перестал отвечать"},
      {"over-long line",
       {{"name", "long_line"}},
       "worker_frame_too_large",
       "Превышен предел frame worker"},
      {"exits mid-batch",
       {{"name", "exit_mid_batch"}},
       "worker_exited",
       "Worker завершился без результата"},
      {"hangs, then cancelled",
       {{"name", "hang"}},
       "cancelled",
       "Worker принудительно остановлен после отмены",
       300ms},
      {"release version for a pre-release pin", variant("release_version"),
       "worker_handshake_invalid", not_pinned},
      {"upper-case digest", variant("upper_digest"), "worker_handshake_invalid", not_pinned},
      {"contract 1.0", variant("contract_float"), "worker_handshake_invalid", not_pinned},
      {"contract \"1\"", variant("contract_text"), "worker_handshake_invalid", not_pinned},
      {"another nonce", variant("wrong_nonce"), "worker_handshake_invalid", not_pinned},
      {"array hello", variant("array"), "worker_handshake_invalid", not_pinned},
      {"artifact first", variant("artifact_first"), "worker_handshake_invalid", "Ожидался hello"},
      {"slash in the name",
       {{"name", "bad_path"}, {"path", "sub/batch-1"}},
       "worker_outbox_invalid",
       "Некорректный путь outbox"},
      {"parent step",
       {{"name", "bad_path"}, {"path", "../batch-1"}},
       "worker_outbox_invalid",
       "Некорректный путь outbox"},
      {"dot dot",
       {{"name", "bad_path"}, {"path", ".."}},
       "worker_outbox_invalid",
       "Некорректный путь outbox"},
      {"absolute",
       {{"name", "bad_path"}, {"path", "/etc/passwd"}},
       "worker_outbox_invalid",
       "Некорректный путь outbox"},
      {"link to a file outside",
       {{"name", "bad_path"}, {"how", "link"}},
       "worker_outbox_invalid",
       "Некорректный путь outbox"},
      {"sequence 3 first",
       {{"name", "sequence_gap"}},
       "worker_sequence_invalid",
       "Нарушен порядок сообщений worker"},
      {"complete after cancel",
       {{"name", "cancel_then_complete"}},
       "cancelled",
       "Операция отменена",
       300ms},
      {"error after cancel",
       {{"name", "cancel_then_error"}},
       "worker_custom",
       "Своя ошибка",
       300ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has its own module and job folder, so whatever is left over belongs to that row
    // alone.
    TestWorkerModule module(c.scenario);
    TestFolder job;
    auto run = import_with(module, job.path(), c.cancel_after);
    // Ends the whole test, not just the row, because error() below may only be read from a failed
    // result.
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().code, c.code);
    EXPECT_EQ(run.result.error().message, c.message);
    // The worker's own error keeps its flag; the host's are never retryable.
    EXPECT_EQ(run.result.error().retryable, c.code == "worker_custom");
    // A loose bound: it shows that the run ended without waiting on the worker forever, not which
    // timeout applied.
    EXPECT_LT(run.took, 15s);
    // The scratch folder may hold an error tail; nothing else remains.
    EXPECT_THAT(testing::names_in(job.path()), Each("scratch"));
  }
}

TEST(HostileWorkerTest, WorkerErrorKeepsEverythingButItsJobId) {
  TestWorkerModule module(Value{{"name", "error"}});
  TestFolder job;
  auto run = import_with(module, job.path());
  ASSERT_FALSE(run.result.has_value());
  EXPECT_EQ(run.result.error().code, "worker_custom");
  EXPECT_EQ(run.result.error().message, "Своя ошибка");
  EXPECT_TRUE(run.result.error().retryable);
  EXPECT_FALSE(run.result.error().job_id.has_value());
  // The details are compared as one JSON value, so a lost or an added key fails as well.
  EXPECT_EQ(run.result.error().details, (Value{{"line", 7}}));
}

// Whether no thread of the process holds a descriptor any more. A group
// leader shows as a zombie, with no descriptors of its own, while its other
// threads still run and hold the table they share; each is looked at.
bool descriptors_closed(pid_t pid) {
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  // For a process that no longer exists the iterator starts at its end, the loop is skipped and
  // the answer is true.
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::error_code unreadable;
    std::filesystem::directory_iterator fds(task.path() / "fd", unreadable);
    // A thread may vanish between the listing and this look, so a folder that cannot be read
    // counts as holding nothing. One entry is enough to say no.
    if (!unreadable && fds != std::filesystem::directory_iterator()) return false;
  }
  return true;
}

// Takes a batch over only once the worker that sent it has exited, so the
// batch's "ack" always meets a closed pipe.
class SinkAfterTheWorker : public RecordingSink {
 public:
  explicit SinkAfterTheWorker(std::filesystem::path pid_file) : pid_file_(std::move(pid_file)) {}

  vorlane_model::error::Result<void> push(vorlane_model::entry::ImportedEntry entry) override {
    // This wait and the one for the exit are each bounded at 1000 steps of 10 ms, about 10 s. If
    // no pid turns up, the second is skipped and `worker_gone` stays false, which fails the test
    // instead of hanging it.
    for (int i = 0; i < 1000 && !std::filesystem::exists(pid_file_); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    const pid_t worker = read_pid(pid_file_);
    // Both halves are needed: the process can already show as a zombie while another of its
    // threads keeps the pipe open.
    const auto gone = [worker] { return process_gone(worker) && descriptors_closed(worker); };
    for (int i = 0; i < 1000 && worker > 0 && !gone(); ++i) std::this_thread::sleep_for(10ms);
    // Asked once more because the loop also ends when its steps run out.
    worker_gone = worker > 0 && gone();
    return RecordingSink::push(std::move(entry));
  }

  bool worker_gone = false;

 private:
  std::filesystem::path pid_file_;
};

// A worker that reports its error and exits while its last batch is being
// taken over: the host's "ack" fails on the closed pipe, and the run still
// ends with what the worker said, not with the failed write.
TEST(HostileWorkerTest, AWorkersErrorOutlivesTheAckItNeverRead) {
  TestWorkerModule module(Value{{"name", "error_after_batch"}});
  TestFolder job;
  SinkAfterTheWorker sink(module.root() / "worker.pid");
  auto ran =
      module.invocation().execute_limited(selection_in(job.path()), {}, sink, {}, std::nullopt);
  // Were the worker still there, the "ack" could have been written without trouble and the error
  // below would prove nothing.
  EXPECT_TRUE(sink.worker_gone);
  EXPECT_EQ(sink.calls, std::vector<std::string>{"push e0"});
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().code, "worker_custom");
  EXPECT_EQ(ran.error().message, "Своя ошибка");
  EXPECT_FALSE(ran.error().job_id.has_value());
}

TEST(HostileWorkerTest, StderrFloodLeavesExactlyTheLastSixteenKibNamedByTheNonce) {
  // Line numbers 0 to 19999 take 88890 digits, and "line " with its newline adds 6 bytes to each,
  // so the flood is 208890 bytes before the nonce. That is many times what the tail keeps.
  TestWorkerModule module(Value{{"name", "stderr_flood"}, {"lines", 20000}});
  TestFolder job;
  auto run = import_with(module, job.path());
  ASSERT_FALSE(run.result.has_value());
  EXPECT_EQ(run.result.error().code, "worker_exited");
  const auto tails = testing::names_in(job / "scratch");
  // The name is not known in advance, so the folder must hold exactly one file for the next steps
  // to read the right one.
  ASSERT_EQ(tails.size(), 1U);
  std::ifstream file(job / "scratch" / tails[0], std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  const std::string tail = bytes.str();
  // Must hold before the comparison at the end, which cuts the expected text to this same length.
  ASSERT_EQ(tail.size(), ErrorTail::kCapacity);
  // The worker writes its nonce last, so everything after these 6 characters is the nonce. It is
  // then used both to check the file's name and to rebuild the expected output.
  const auto nonce_at = tail.rfind("nonce=");
  ASSERT_NE(nonce_at, std::string::npos);
  const std::string nonce = tail.substr(nonce_at + 6);
  EXPECT_EQ(tails[0], error_tail_name(nonce));
  // The full output is rebuilt and cut at the same place, so a lost, repeated or reordered byte
  // within the kept part fails. The cut may fall inside a line.
  std::string all;
  for (int i = 0; i < 20000; ++i) all += "line " + std::to_string(i) + "\n";
  all += "nonce=" + nonce;
  EXPECT_EQ(tail, all.substr(all.size() - ErrorTail::kCapacity));
}

// The token stays cancelled for the rest of the run, so a host that sent a cancel at each look
// would be counted more than once. The worker reports its count in the details of its error.
TEST(HostileWorkerTest, CancelAfterTheHelloIsSentExactlyOnce) {
  TestWorkerModule module(Value{{"name", "count_cancels"}});
  TestFolder job;
  auto run = import_with(module, job.path(), 200ms);
  ASSERT_FALSE(run.result.has_value());
  EXPECT_EQ(run.result.error().code, "worker_counted");
  EXPECT_EQ(run.result.error().details, (Value{{"cancels", 1}}));
}

TEST(HostileWorkerTest, OnlyHeartbeatsKeepTheWorkerAlive) {
  TestWorkerModule module(Value{{"name", "busy_without_heartbeats"}});
  TestFolder job;
  auto invocation = module.invocation();
  // Shortened so that the silence is noticed soon, while the worker is still busy sending.
  invocation.heartbeat_timeout = std::chrono::milliseconds(500);
  RecordingSink sink;
  auto ran = invocation.execute_limited(selection_in(job.path()), {}, sink, {}, std::nullopt);
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().code, "worker_heartbeat_timeout");
  // Records did arrive, so it was not an idle worker that timed out: its other messages did not
  // count as signs of life.
  EXPECT_FALSE(sink.calls.empty());
}

// The counterpart of the "heartbeats only" case: early heartbeats are accepted, but they do not
// replace the hello.
TEST(HostileWorkerTest, HeartbeatsBeforeTheHelloAreFine) {
  TestWorkerModule module(Value{{"name", "import"}, {"entries", 1}, {"pre_heartbeats", 3}});
  TestFolder job;
  auto run = import_with(module, job.path());
  ASSERT_TRUE(run.result.has_value()) << run.result.error();
  EXPECT_EQ(run.sink.calls.size(), 1U);
}

TEST(HostileWorkerTest, InspectionTakesNoArtifactAndOnlyAListOfNames) {
  // The first scenario announces a well-formed name, so it is the artifact itself that is refused,
  // not its path. The second sends no records and ends like an import, with a result that is not a
  // list of names.
  const struct {
    Value scenario;
    std::string code;
  } cases[] = {
      {{{"name", "bad_path"}, {"path", "batch-1"}}, "worker_protocol_invalid"},
      {{{"name", "import"}, {"entries", 0}}, "invalid_data"},
  };
  for (const auto& c : cases) {
    TestWorkerModule module(c.scenario);
    TestFolder job;
    std::filesystem::create_directories(job / "scratch");
    const auto invocation = module.invocation();
    // Called directly, inspection needs its steps done by hand: the scratch folder is created
    // first, then the grant is made for it, then both are passed on.
    auto grant = invocation.grant(selection_in(job.path()), {}, job / "scratch");
    auto ran = invocation.inspect(*grant, job / "scratch", {});
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().code, c.code);
  }
}

TEST(HostileWorkerTest, SuccessfulRunLeavesNoErrorTail) {
  TestWorkerModule module(Value{{"name", "import"}, {"entries", 1}});
  TestFolder job;
  auto run = import_with(module, job.path());
  ASSERT_TRUE(run.result.has_value()) << run.result.error();
  EXPECT_TRUE(testing::names_in(job / "scratch").empty());
}

TEST(HostileWorkerTest, WorkerThatNeverReadsItsInputTimesOutOnTheWrite) {
  TestWorkerModule module(Value{{"name", "deaf"}});
  TestFolder job;
  auto selection = selection_in(job.path());
  // A grant far larger than a pipe's buffer.
  for (int i = 0; i < 3000; ++i) selection.attachments.push_back(job / std::string(100, 'a'));
  auto run = import_with(module, job.path(), std::nullopt, selection);
  ASSERT_FALSE(run.result.has_value());
  // A blocked write is reported with the heartbeat's code; it has none of its own.
  EXPECT_EQ(run.result.error().code, "worker_heartbeat_timeout");
  EXPECT_LT(run.took, 15s);
}

// A grandchild ends with the run whether it stayed in the worker's group or
// left it for a session of its own.
TEST(HostileWorkerTest, GrandchildrenNeverHoldTheRun) {
  for (const bool own_session : {false, true}) {
    SCOPED_TRACE(own_session ? "setsid" : "same group");
    TestWorkerModule module(Value{{"name", own_session ? "setsid_grandchild" : "grandchild"}});
    TestFolder job;
    auto run = import_with(module, job.path());
    ASSERT_TRUE(run.result.has_value()) << run.result.error();
    EXPECT_LT(run.took, 10s);
    const pid_t pid = read_pid(module.root() / "grandchild.pid");
    ASSERT_GT(pid, 0);
    // Asked once, without polling: the grandchild must already be gone when the run returns.
    EXPECT_TRUE(process_gone(pid));
    // Reached with a live process only when the check above has failed; it keeps a leaked
    // grandchild from outliving the test.
    if (!process_gone(pid)) ::kill(pid, SIGKILL);
  }
}

// Resident memory in KiB. AddressSanitizer keeps freed memory in its
// quarantine, so there the figure says nothing about what the host holds.
long resident_kib() {
#if defined(__SANITIZE_ADDRESS__)
  // Both readings are then 0, so the growth checks pass and only the other expectations count.
  return 0;
#else
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Cuts off the 6 characters of the label; stol skips the blanks and stops at the unit, so
    // "VmRSS:   5120 kB" gives 5120.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
#endif
}

TEST(HostileWorkerTest, StdoutFloodsKeepHostMemoryFlat) {
  {
    // This flood has no end of its own, so the cancel after 1.5 s ends it, and by force, as the
    // message shows.
    TestWorkerModule module(Value{{"name", "heartbeat_flood"}});
    TestFolder job;
    const long before = resident_kib();
    auto run = import_with(module, job.path(), 1500ms);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().message, "Worker принудительно остановлен после отмены");
    // Growth is measured, not total size, since earlier tests in the same process have already
    // used memory. The limit is 64 * 1024 KiB, which is 64 MiB.
    EXPECT_LT(resident_kib() - before, 64 * 1024);
  }
  {
    // This flood is finite and must succeed: 400 batches with one recorded call each, so nothing
    // may be dropped to save memory.
    TestWorkerModule module(Value{{"name", "artifact_flood"}, {"batches", 400}});
    TestFolder job;
    const long before = resident_kib();
    auto run = import_with(module, job.path());
    ASSERT_TRUE(run.result.has_value()) << run.result.error();
    EXPECT_EQ(run.sink.calls.size(), 400U);
    EXPECT_LT(resident_kib() - before, 64 * 1024);
  }
}

TEST(HostileWorkerTest, BatchSwappedAfterItsArtifactNeverFeedsTheSwappedBytes) {
  // Whether the swap comes before or after the host opens the file is a matter of timing, so
  // several attempts give both orders a chance.
  for (int attempt = 0; attempt < 5; ++attempt) {
    TestWorkerModule module(Value{{"name", "swap_batch"}});
    TestFolder job;
    auto run = import_with(module, job.path());
    // Also holds for an empty list. A run may succeed with the original bytes or be refused with
    // an outbox error, but it may not deliver anything else.
    EXPECT_THAT(run.sink.calls, Each("push good"));
    if (!run.result) {
      EXPECT_THAT(run.result.error().code, StartsWith("worker_outbox"));
    }
  }
}

// The worker is in a group of its own, so only the death signal it asked
// for ends it when its host is killed.
TEST(HostileWorkerTest, WorkerDiesWithItsKilledHost) {
  TestWorkerModule module(Value{{"name", "hang"}});
  TestFolder job;
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  // The child plays the host. It leaves through _exit, so its copies of `module` and `job` are not
  // destroyed there and it does not go on into the remaining tests.
  if (host == 0) {
    RecordingSink sink;
    auto invocation = module.invocation();
    // Far longer than the test waits, so the child host does not stop the hanging worker itself
    // and hide a missing death signal.
    invocation.heartbeat_timeout = std::chrono::milliseconds(60000);
    (void)invocation.execute_limited(selection_in(job.path()), {}, sink, {}, std::nullopt);
    ::_exit(0);
  }
  const auto pid_file = module.root() / "worker.pid";
  for (int i = 0; i < 500 && !std::filesystem::exists(pid_file); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  const pid_t worker = read_pid(pid_file);
  ::kill(host, SIGKILL);
  // Collects the killed child, so no zombie of the host is left behind.
  int status = 0;
  ::waitpid(host, &status, 0);
  // Checked only after the host has been killed and collected, so a failure here does not leave
  // the child running.
  ASSERT_GT(worker, 0);
  // The worker's end follows the host's with some delay, so it is polled for, up to about 5 s.
  for (int i = 0; i < 500 && !process_gone(worker); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(process_gone(worker));
  if (!process_gone(worker)) ::kill(worker, SIGKILL);
}

// The expected message is the plain one for a cancel, not the forced stop that a hanging worker
// gets.
TEST(HostileWorkerTest, CancelBeforeTheHelloEndsTheRunWithoutStarting) {
  TestWorkerModule module(Value{{"name", "import"}});
  TestFolder job;
  CancelToken cancel;
  cancel.cancel();
  RecordingSink sink;
  auto ran =
      module.invocation().execute_limited(selection_in(job.path()), {}, sink, cancel, std::nullopt);
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().code, "cancelled");
  EXPECT_EQ(ran.error().message, "Операция отменена");
}

}  // namespace
}  // namespace vorlane_module_runtime::process
