// The worker runtime's costs, each beside a plain baseline in the same run:
// - 100,000 entries and 1,000 resources of 64 KiB handed over by the test
//   worker through its outbox (batches of 100 records, each with one
//   resource), beside the same number of bytes through a plain pipe from a
//   forked child, and beside the same entry lines read and handed to the
//   sink in process;
// - a worker started until its run is over (spawn, hello, start, complete,
//   tear-down), beside posix_spawn of `true` and waiting for it.
// Each reports p50 and p95 per run in milliseconds and the ratio of medians.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "side_by_side.hpp"
#include "vorlane_model/import/import_sink.hpp"
#include "vorlane_module_contracts/worker/import_record.hpp"
#include "vorlane_module_contracts/worker/records_file.hpp"
#include "vorlane_module_runtime/process/worker_invocation.hpp"
#include "vorlane_module_runtime_testing/entry_line.hpp"
#include "vorlane_module_runtime_testing/test_worker_module.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

using Clock = std::chrono::steady_clock;
using vorlane_bench::report;
using vorlane_model::error::Result;
using vorlane_model::json::Value;

constexpr int kEntries = 100'000;
constexpr int kPerBatch = 100;
constexpr int kResourceBytes = 65'536;

class CountingSink final : public vorlane_model::import::ImportSink {
 public:
  std::size_t entries = 0;
  std::size_t resources = 0;
  Result<void> push(vorlane_model::entry::ImportedEntry) override {
    ++entries;
    return {};
  }
  Result<void> resource(vorlane_model::import::ImportedResource) override {
    ++resources;
    return {};
  }
};

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A forked child writes `bytes` into a pipe in 64 KiB writes; the parent
// reads them all.
void through_plain_pipe(std::size_t bytes) {
  int ends[2];
  if (::pipe(ends) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    const std::string chunk(65536, 'x');
    for (std::size_t left = bytes; left > 0;) {
      const auto part = std::min(left, chunk.size());
      if (::write(ends[1], chunk.data(), part) <= 0) ::_exit(1);
      left -= part;
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::vector<char> buffer(65536);
  while (::read(ends[0], buffer.data(), buffer.size()) > 0) {
  }
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
}

void BM_OutboxHandOver(benchmark::State& state) {
  vorlane_module_runtime_testing::TestWorkerModule module(
      Value{{"name", "import"},
            {"entries", kEntries},
            {"per_batch", kPerBatch},
            {"resources", 1},
            {"resource_bytes", kResourceBytes}});
  auto invocation = module.invocation();
  invocation.heartbeat_timeout = std::chrono::milliseconds(30000);
  const auto job = module.root() / "job";
  std::vector<std::string> lines;
  std::size_t line_bytes = 0;
  for (int i = 0; i < kEntries; ++i) {
    lines.push_back(vorlane_module_runtime_testing::entry_line("e" + std::to_string(i)));
    line_bytes += lines.back().size() + 1;
  }
  const std::size_t total_bytes = line_bytes + std::size_t{kEntries / kPerBatch} * kResourceBytes;
  std::vector<double> runtime_ms, pipe_ms, in_process_ms;
  for (auto _ : state) {
    CountingSink sink;
    auto start = Clock::now();
    auto summary = invocation.execute_limited({job / "source", {}, job / "scratch", {}}, {}, sink,
                                              {}, std::nullopt);
    runtime_ms.push_back(since(start));
    if (!summary || sink.entries != kEntries) return state.SkipWithError("import failed");
    start = Clock::now();
    through_plain_pipe(total_bytes);
    pipe_ms.push_back(since(start));
    CountingSink direct;
    start = Clock::now();
    for (const auto& line : lines) {
      auto record = vorlane_module_contracts::import::ImportRecordV1::from_line(line);
      (void)vorlane_module_contracts::import::hand_to_sink(std::move(*record), direct, {});
    }
    in_process_ms.push_back(since(start));
  }
  const double ours = report(state, runtime_ms, "");
  state.counters["ratio_over_pipe_p50"] = ours / report(state, pipe_ms, "pipe_");
  state.counters["ratio_over_in_process_p50"] = ours / report(state, in_process_ms, "in_process_");
  state.counters["megabytes"] = static_cast<double>(total_bytes) / 1e6;
}
BENCHMARK(BM_OutboxHandOver)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void spawn_true() {
  pid_t pid = 0;
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  ::waitpid(pid, &status, 0);
}

void BM_SpawnToResult(benchmark::State& state) {
  vorlane_module_runtime_testing::TestWorkerModule module(Value{{"name", "echo_args"}});
  const auto invocation = module.invocation();
  const auto scratch = module.root() / "scratch";
  std::filesystem::create_directories(scratch);
  auto grant = invocation.grant({scratch / "source", {}, scratch, {}}, {}, scratch);
  std::vector<double> runtime_ms, spawn_ms;
  for (auto _ : state) {
    auto start = Clock::now();
    auto names = invocation.inspect(*grant, scratch, {});
    runtime_ms.push_back(since(start));
    if (!names) return state.SkipWithError("run failed");
    start = Clock::now();
    spawn_true();
    spawn_ms.push_back(since(start));
  }
  const double ours = report(state, runtime_ms, "");
  state.counters["ratio_over_posix_spawn_p50"] = ours / report(state, spawn_ms, "posix_spawn_");
}
BENCHMARK(BM_SpawnToResult)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
