// The DSL starter importer on a 100,000-card UTF-16LE dictionary: through
// the signed worker program as the host runs it, and in process, each
// beside plain decoding and line splitting of the same file in the same run.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "dsl_bench_source.hpp"
#include "dsl_fixture.hpp"
#include "sampling.hpp"
#include "side_by_side.hpp"
#include "starter_package.hpp"
#include "vorlane_model/import/import_sink.hpp"

namespace {

// Sets both how many cards the fixture writes and how many each timed import must deliver, so the
// two cannot drift apart.
constexpr int kCards = 100'000;

// Counts what the host would keep.
class CountingSink final : public vorlane_model::import::ImportSink {
 public:
  // The empty result means success, so the import goes on to the next card. The entry is dropped
  // once counted, which keeps storage cost out of the timing.
  vorlane_model::error::Result<void> push(vorlane_model::entry::ImportedEntry entry) override {
    bytes += entry.html.size();
    ++entries;
    return {};
  }
  vorlane_model::error::Result<void> resource(vorlane_model::import::ImportedResource) override {
    return {};
  }
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

class CountingOutput final : public vorlane_dsl::ImportOutput {
 public:
  vorlane_model::error::Result<void> metadata(vorlane_model::entry::DictionaryMetadata) override {
    return {};
  }
  vorlane_model::error::Result<void> entry(vorlane_model::entry::ImportedEntry entry, std::uint64_t,
                                           std::uint64_t) override {
    bytes += entry.html.size();
    ++entries;
    return {};
  }
  vorlane_model::error::Result<void> diagnostic(vorlane_model::import::ImportDiagnostic) override {
    return {};
  }
  vorlane_model::error::Result<void> resource(const std::string&,
                                              vorlane_dsl::ByteSource&) override {
    return {};
  }
  // Never asks the importer to stop, so a run can reach the full card count checked after it.
  bool cancelled() const override { return false; }
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

// The folder is declared first because the dictionary and the staged module are made inside it. It
// is also destroyed last, after the module is released.
struct Fixture {
  vorlane_testing::TestFolder folder;
  std::filesystem::path dictionary;
  std::shared_ptr<const vorlane_modules::package::StagedModule> module;

  Fixture() {
    dictionary = folder / "bench.dsl";
    vorlane_bench::write_utf16_dsl(dictionary, kCards);
    module = vorlane_dsl::testing::staged_starter(folder / "staging");
    if (!module) std::abort();
  }
};

// Built on the first call and then shared by both benchmarks. They call it before their timed
// loops, so writing the dictionary and staging the module are not measured.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// The baseline: the file read, converted from UTF-16LE to UTF-8 by ICU and
// split at line feeds.
std::size_t plain_lines(const std::filesystem::path& path) {
  const std::string bytes = vorlane_dsl::testing::read_bytes(path);
  UErrorCode status = U_ZERO_ERROR;
  // A two-byte UTF-16 unit becomes at most three UTF-8 bytes, and a four-byte surrogate pair
  // becomes four, so 3/2 of the input always suffices: 1,000 bytes get 1,516. ICU takes both sizes
  // as int32_t, which limits the source to roughly 1.3 GiB.
  std::string utf8(bytes.size() * 3 / 2 + 16, '\0');
  const int32_t length =
      ucnv_convert("UTF-8", "UTF-16LE", utf8.data(), static_cast<int32_t>(utf8.size()),
                   bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) std::abort();
  utf8.resize(static_cast<std::size_t>(length));
  std::size_t lines = 0;
  // Stepping past each feed keeps the search from finding it again. Text after the last feed is
  // not counted: "a\nb" gives 1.
  for (std::size_t at = 0; (at = utf8.find('\n', at)) != std::string::npos; ++at) ++lines;
  return lines;
}

void ThroughTheWorker(benchmark::State& state) {
  auto& f = fixture();
  const auto invocation = vorlane_dsl::testing::invocation_of(*f.module);
  int run = 0;
  vorlane_bench::versus(
      state,
      [&] {
        CountingSink sink;
        // The counter gives every run its own scratch path, job-0, then job-1, so no run meets an
        // earlier one's files.
        const vorlane_model::import::SourceSelection selection{
            f.dictionary,
            {},
            f.folder / ("job-" + std::to_string(run++)) / "scratch",
            std::nullopt};
        auto summary = invocation.execute_limited(
            selection, {vorlane_model::import::EncodingChoice::automatic()}, sink, {},
            std::nullopt);
        if (!summary || sink.entries != kCards) std::abort();
      },
      [&] { benchmark::DoNotOptimize(plain_lines(f.dictionary)); }, "plain_");
  state.counters["cards"] = kCards;
}

void InProcess(benchmark::State& state) {
  auto& f = fixture();
  vorlane_bench::versus(
      state,
      [&] {
        CountingOutput output;
        auto counts =
            vorlane_dsl::import_dsl({f.dictionary, {}, f.folder / "s", {}, std::nullopt}, output);
        if (!counts || output.entries != kCards) std::abort();
      },
      [&] { benchmark::DoNotOptimize(plain_lines(f.dictionary)); }, "plain_");
  state.counters["cards"] = kCards;
}

// Must stand above the registrations, which read it during the same in-order start-up. With five
// runs the p50 is the third fastest sample and the p95 the slowest.
const int kRuns = vorlane_bench::rounds_from("VORLANE_STARTER_BENCH_RUNS", 5);

// The worker is a separate process, so this process's CPU time would miss its work.
BENCHMARK(ThroughTheWorker)->Unit(benchmark::kMillisecond)->Iterations(kRuns)->UseRealTime();
BENCHMARK(InProcess)->Unit(benchmark::kMillisecond)->Iterations(kRuns)->UseRealTime();

}  // namespace
