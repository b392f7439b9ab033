// starter_bench, its engine half: whole library-engine imports (request to
// "ready", package built and indexed) of generated UTF-16LE DSL
// dictionaries. The 100,000-card one through the signed DSL worker program
// beside the engine fed the same cards by the DSL reader inside the process,
// and beside plain decoding and line splitting of the file, alternating in
// one run (VORLANE_STARTER_BENCH_RUNS rounds, 5 by default). The large one
// (VORLANE_STARTER_BENCH_LARGE_MB megabytes, 600 by default) through the
// worker and the engine, timed from request to "ready", beside the plain
// baseline (VORLANE_STARTER_BENCH_LARGE_RUNS rounds, 1 by default).
// Reports p50 and p95 in seconds and the ratios of the medians.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dsl_bench_source.hpp"
#include "fixed_binding_importer.hpp"
#include "sampling.hpp"
#include "starter_package.hpp"
#include "timed_import.hpp"
#include "vorlane_dsl/dsl_import.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace model = vorlane_model;
namespace manifest = vorlane_module_contracts::manifest;
using vorlane_bench::percentile;
using vorlane_bench::seconds_since;

// The DSL reader's output handed to the job's sink as it comes.
class SinkOutput final : public vorlane_dsl::ImportOutput {
 public:
  SinkOutput(model::import::ImportSink& sink, const model::import::CancelToken& cancel)
      : sink_(sink), cancel_(cancel) {}
  model::error::Result<void> metadata(model::entry::DictionaryMetadata metadata) override {
    return sink_.metadata(std::move(metadata));
  }
  model::error::Result<void> entry(model::entry::ImportedEntry entry, std::uint64_t,
                                   std::uint64_t) override {
    return sink_.push(std::move(entry));
  }
  model::error::Result<void> diagnostic(model::import::ImportDiagnostic diagnostic) override {
    return sink_.diagnostic(std::move(diagnostic));
  }
  // The generated cards name no resources.
  model::error::Result<void> resource(const std::string&, vorlane_dsl::ByteSource&) override {
    return {};
  }
  bool cancelled() const override { return cancel_.is_cancelled(); }

 private:
  model::import::ImportSink& sink_;
  const model::import::CancelToken& cancel_;
};

// The engine fed in process: the DSL reader's cards pushed straight into
// the job's sink, no worker in between.
class InProcessDsl final : public vorlane_host::testing::FixedBindingImporter {
 public:
  using FixedBindingImporter::FixedBindingImporter;
  model::error::Result<model::import::ImportSummary> execute(
      const manifest::ImportBinding&, const model::import::SourceSelection& selection,
      const model::import::ImportOptions& options, model::import::ImportSink& sink,
      const model::import::CancelToken& cancel) const override {
    SinkOutput output(sink, cancel);
    auto counts =
        vorlane_dsl::import_dsl({selection.main, selection.attachments, selection.scratch_dir,
                                 options.encoding, selection.archive_member},
                                output);
    if (!counts) return std::unexpected(counts.error());
    return model::import::ImportSummary{counts->entries, counts->resources, counts->warnings};
  }
};

// The engine fed by the signed worker program, run as the worker runtime
// runs a leased module.
class ThroughWorker final : public vorlane_host::testing::FixedBindingImporter {
 public:
  ThroughWorker(manifest::ImportBinding binding,
                vorlane_module_runtime::process::WorkerInvocation invocation)
      : FixedBindingImporter(std::move(binding)), invocation_(std::move(invocation)) {}
  model::error::Result<model::import::ImportSummary> execute(
      const manifest::ImportBinding&, const model::import::SourceSelection& selection,
      const model::import::ImportOptions& options, model::import::ImportSink& sink,
      const model::import::CancelToken& cancel) const override {
    return invocation_.execute_limited(selection, options, sink, cancel, std::nullopt);
  }

 private:
  vorlane_module_runtime::process::WorkerInvocation invocation_;
};

// The baseline: the file read 1 MiB at a time, converted from UTF-16LE to
// UTF-8 by ICU and its line feeds counted.
std::uint64_t plain_lines(const stdfs::path& path) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* from = ucnv_open("UTF-16LE", &status);
  UConverter* to = ucnv_open("UTF-8", &status);
  if (U_FAILURE(status)) std::abort();
  std::vector<char> input(1 << 20);
  std::vector<char> output(2 << 20);
  std::array<UChar, 8192> pivot{};
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  std::ifstream in(path, std::ios::binary);
  std::uint64_t lines = 0;
  bool reset = true;
  for (bool last = false; !last;) {
    in.read(input.data(), static_cast<std::streamsize>(input.size()));
    last = !in;
    const char* source = input.data();
    const char* end = source + in.gcount();
    do {
      char* target = output.data();
      status = U_ZERO_ERROR;
      ucnv_convertEx(to, from, &target, output.data() + output.size(), &source, end, pivot.data(),
                     &pivot_source, &pivot_target, pivot.data() + pivot.size(), reset, last,
                     &status);
      reset = false;
      lines += static_cast<std::uint64_t>(std::count(output.data(), target, '\n'));
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    if (U_FAILURE(status)) std::abort();
  }
  ucnv_close(from);
  ucnv_close(to);
  return lines;
}

double plain_once(const stdfs::path& path) {
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(plain_lines(path));
  return seconds_since(start);
}

// The build's signed DSL package, staged, and both importers over it.
struct Importers {
  vorlane_testing::TestFolder folder;
  std::shared_ptr<const vorlane_modules::package::StagedModule> module =
      vorlane_dsl::testing::staged_starter(folder / "staging");
  manifest::ImportBinding binding{manifest::ImportBinding::Module{module->module_ref, 1, 1}};
  std::shared_ptr<InProcessDsl> in_process = std::make_shared<InProcessDsl>(binding);
  std::shared_ptr<ThroughWorker> worker =
      std::make_shared<ThroughWorker>(binding, vorlane_dsl::testing::invocation_of(*module));
};

void report(benchmark::State& state, const std::string& name, const std::vector<double>& samples) {
  state.counters[name + "_p50_s"] = percentile(samples, 0.5);
  state.counters[name + "_p95_s"] = percentile(samples, 0.95);
}

void ratio(benchmark::State& state, const std::string& name, const std::vector<double>& a,
           const std::vector<double>& b) {
  state.counters[name] = percentile(a, 0.5) / percentile(b, 0.5);
}

void EngineThroughWorkerVsInProcess(benchmark::State& state) {
  constexpr std::uint64_t kCards = 100'000;
  Importers importers;
  const auto source = importers.folder / "bench.dsl";
  vorlane_bench::write_utf16_dsl(source, kCards);
  const int rounds = vorlane_bench::rounds_from("VORLANE_STARTER_BENCH_RUNS", 5);
  std::vector<double> worker, inside, plain;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      const auto base = importers.folder / ("round" + std::to_string(round));
      inside.push_back(
          vorlane_bench::timed_import_into(base / "inside", source, importers.in_process));
      worker.push_back(vorlane_bench::timed_import_into(base / "worker", source, importers.worker));
      plain.push_back(plain_once(source));
      std::fprintf(stderr, "round %d: in process %.2f s, worker %.2f s, plain %.3f s\n", round,
                   inside.back(), worker.back(), plain.back());
      stdfs::remove_all(base);
    }
  }
  report(state, "worker", worker);
  report(state, "in_process", inside);
  report(state, "plain", plain);
  ratio(state, "worker_vs_in_process_p50", worker, inside);
  ratio(state, "worker_vs_plain_p50", worker, plain);
  ratio(state, "in_process_vs_plain_p50", inside, plain);
  state.counters["cards"] = static_cast<double>(kCards);
}

// Cards enough for `megabytes` of UTF-16LE text, by the size of a card with
// a seven-digit number.
std::uint64_t cards_for(std::uint64_t megabytes) {
  const auto card =
      vorlane_dsl::testing::utf16(vorlane_bench::dsl_card(1'000'000, 2'000'000), true);
  return megabytes * 1'000'000 / card.size();
}

void LargeDslThroughWorkerAndEngine(benchmark::State& state) {
  const auto megabytes =
      static_cast<std::uint64_t>(vorlane_bench::rounds_from("VORLANE_STARTER_BENCH_LARGE_MB", 600));
  const std::uint64_t cards = cards_for(megabytes);
  Importers importers;
  const auto source = importers.folder / "large.dsl";
  const std::uint64_t bytes = vorlane_bench::write_utf16_dsl(source, cards);
  const int rounds = vorlane_bench::rounds_from("VORLANE_STARTER_BENCH_LARGE_RUNS", 1);
  std::vector<double> worker, plain;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      plain.push_back(plain_once(source));
      const auto profile = importers.folder / ("profile" + std::to_string(round));
      worker.push_back(vorlane_bench::timed_import_into(profile, source, importers.worker));
      std::fprintf(stderr, "round %d: worker and engine %.1f s, plain %.2f s\n", round,
                   worker.back(), plain.back());
      stdfs::remove_all(profile);
    }
  }
  report(state, "worker", worker);
  report(state, "plain", plain);
  ratio(state, "ratio_p50", worker, plain);
  state.counters["worker_p50_min"] = percentile(worker, 0.5) / 60;
  state.counters["source_mb"] = static_cast<double>(bytes) / 1e6;
  state.counters["cards"] = static_cast<double>(cards);
}

BENCHMARK(EngineThroughWorkerVsInProcess)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(LargeDslThroughWorkerAndEngine)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
