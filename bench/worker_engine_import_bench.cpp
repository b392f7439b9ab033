// Whole engine imports of 100,000 articles through the installed test worker
// (lease, signature step, spawn, hello, batches of 128 handed over through
// the outbox) beside the same articles pushed by an importer inside the
// process, in the same run, alternating. Reports p50 and p95 of each side,
// the ratio of the p50s and the runtime's share of the worker side, which
// should stay under 15 %; and that share once the test worker's own making
// of its records (timed in process) is taken out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixed_binding_importer.hpp"
#include "sampling.hpp"
#include "timed_import.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/crypto/sha256.hpp"
#include "vorlane_module_contracts/worker/import_record.hpp"
#include "vorlane_module_runtime/process/native_import_executor.hpp"
#include "vorlane_module_runtime_testing/entry_line.hpp"
#include "vorlane_module_runtime_testing/worker_module_root.hpp"
#include "vorlane_module_sdk/worker/outbox_writer.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace model = vorlane_model;
namespace manifest = vorlane_module_contracts::manifest;
using Clock = std::chrono::steady_clock;
using vorlane_bench::percentile;
using vorlane_bench::seconds_since;

constexpr int kArticles = 100000;
constexpr int kPerBatch = 128;  // the most lines one batch may hold

void report(benchmark::State& state, const std::string& measured, const std::vector<double>& a,
            const std::string& baseline, const std::vector<double>& b, const char* unit) {
  state.counters[measured + "_p50_" + unit] = percentile(a, 0.5);
  state.counters[measured + "_p95_" + unit] = percentile(a, 0.95);
  state.counters[baseline + "_p50_" + unit] = percentile(b, 0.5);
  state.counters[baseline + "_p95_" + unit] = percentile(b, 0.95);
  state.counters["ratio_p50"] = percentile(a, 0.5) / percentile(b, 0.5);
}

// Article `i` made the way the test worker makes it: its record line read
// back into a record.
model::entry::ImportedEntry worker_article(int i) {
  auto record = vorlane_module_contracts::import::ImportRecordV1::from_line(
      vorlane_module_runtime_testing::entry_line("e" + std::to_string(i)));
  if (!record) std::abort();
  return std::get<vorlane_module_contracts::import::ImportRecordV1::Entry>(
             std::move(record->record))
      .entry;
}

// The baseline importer: the worker's articles, made as the worker makes
// them, pushed from inside the process.
class InProcessImporter final : public vorlane_host::testing::FixedBindingImporter {
 public:
  using FixedBindingImporter::FixedBindingImporter;

  model::error::Result<model::import::ImportSummary> execute(
      const manifest::ImportBinding&, const model::import::SourceSelection&,
      const model::import::ImportOptions&, model::import::ImportSink& sink,
      const model::import::CancelToken&) const override {
    for (int i = 0; i < kArticles; ++i)
      if (auto pushed = sink.push(worker_article(i)); !pushed)
        return std::unexpected(pushed.error());
    return model::import::ImportSummary{kArticles, 0, 0};
  }
};

// What the test worker itself does for its records, timed in process: each
// line made and read back as a record, written out again as the batch file's
// line, each batch hashed. Each batch waits for its ack before the next is
// made, so this work adds to the worker side's time.
double worker_making_once() {
  const auto start = Clock::now();
  std::string batch;
  for (int i = 0; i < kArticles; ++i) {
    auto record = vorlane_module_contracts::import::ImportRecordV1::from_line(
        vorlane_module_runtime_testing::entry_line("e" + std::to_string(i)));
    if (!record) std::abort();
    batch += vorlane_module_sdk::worker::record_line(*record);
    batch += '\n';
    if ((i + 1) % kPerBatch == 0 || i + 1 == kArticles) {
      benchmark::DoNotOptimize(vorlane_model::crypto::sha256_hex(batch));
      batch.clear();
    }
  }
  return seconds_since(start);
}

void BM_EngineImportWorkerVsInProcess(benchmark::State& state) {
  vorlane_module_runtime_testing::WorkerModuleRoot modules;
  vorlane_module_runtime_testing::WorkerPackage package;
  package.scenario = {{"name", "import"}, {"entries", kArticles}, {"per_batch", kPerBatch}};
  auto ref = modules.install(package);
  if (!ref || !modules.activate({*ref})) std::abort();
  auto worker = std::make_shared<vorlane_module_runtime::process::NativeImportExecutor>(
      modules.manager(), false);
  auto in_process = std::make_shared<InProcessImporter>(
      manifest::ImportBinding{manifest::ImportBinding::Module{*ref, 1, 1}});
  const auto source = modules.folder() / "source.dsl";
  std::ofstream(source) << "synthetic";
  const int rounds = vorlane_bench::rounds_from("VORLANE_WORKER_BENCH_ROUNDS", 3);
  std::vector<double> through_worker;
  std::vector<double> inside;
  std::vector<double> making;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      // Alternating keeps drifts of a shared machine off one side.
      const auto base = modules.folder() / ("round" + std::to_string(round));
      inside.push_back(vorlane_bench::timed_import_into(base / "inside", source, in_process));
      through_worker.push_back(vorlane_bench::timed_import_into(base / "worker", source, worker));
      making.push_back(worker_making_once());
      std::fprintf(stderr, "round %d: in process %.2f s, worker %.2f s (its own making %.2f s)\n",
                   round, inside.back(), through_worker.back(), making.back());
      stdfs::remove_all(base);
    }
  }
  report(state, "worker", through_worker, "in_process", inside, "s");
  const double worker_p50 = percentile(through_worker, 0.5);
  const double extra = worker_p50 - percentile(inside, 0.5);
  state.counters["runtime_share_pct"] = 100.0 * extra / worker_p50;
  // The share left once the test worker's own record making is taken out.
  state.counters["worker_making_p50_s"] = percentile(making, 0.5);
  state.counters["runtime_share_without_making_pct"] =
      100.0 * (extra - percentile(making, 0.5)) / worker_p50;
}
BENCHMARK(BM_EngineImportWorkerVsInProcess)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
