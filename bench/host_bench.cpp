// Whole imports of the synthetic 100,000-article dictionary through the
// engine (stages, events, building, publication, indexing, activation)
// beside the sum of its parts on the same data in the same run: the package
// built, published and indexed by the storage and search layers alone. The
// engine's own share of the time should stay under 10 %.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixed_binding_importer.hpp"
#include "sampling.hpp"
#include "synthetic_dictionary.hpp"
#include "timed_import.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_storage/package/package_builder.hpp"
#include "vorlane_storage/package/package_reader.hpp"
#include "vorlane_storage/package/package_store.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace model = vorlane_model;
namespace manifest = vorlane_module_contracts::manifest;
using Clock = std::chrono::steady_clock;
using vorlane_bench::article;
using vorlane_bench::kArticles;
using vorlane_bench::kResourceBytes;
using vorlane_bench::kResources;
using vorlane_bench::percentile;
using vorlane_bench::seconds_since;

class Folder {
 public:
  Folder() {
    root_ = stdfs::temp_directory_path() / ("vorlane-host-bench-" + std::to_string(::getpid()));
    stdfs::remove_all(root_);
    vorlane_bench::write_resources(root_ / "resources");
    std::ofstream(root_ / "source.dsl") << "synthetic";
  }
  ~Folder() { stdfs::remove_all(root_); }
  [[nodiscard]] const stdfs::path& root() const { return root_; }
  [[nodiscard]] stdfs::path resource(int i) const {
    return root_ / "resources" / std::to_string(i);
  }

 private:
  stdfs::path root_;
};

Folder& folder() {
  static Folder instance;
  return instance;
}

// Hands the synthetic dictionary to whatever sink it is given: the job's
// sink in the engine, the package builder in the baseline.
model::error::Result<void> feed(model::import::ImportSink& sink) {
  model::entry::DictionaryMetadata metadata;
  metadata.title = "Synthetic";
  metadata.index_language = "en";
  if (auto given = sink.metadata(metadata); !given) return given;
  for (int i = 0; i < kArticles; ++i)
    if (auto pushed = sink.push(article(i)); !pushed) return pushed;
  for (int i = 0; i < kResources; ++i)
    if (auto stored = sink.resource({"img/r" + std::to_string(i) + ".png", folder().resource(i)});
        !stored)
      return stored;
  return {};
}

class SyntheticImporter final : public vorlane_host::testing::FixedBindingImporter {
 public:
  SyntheticImporter() : FixedBindingImporter(manifest::ImportBinding::legacy_dsl()) {}
  model::error::Result<model::import::ImportSummary> execute(
      const manifest::ImportBinding&, const model::import::SourceSelection&,
      const model::import::ImportOptions&, model::import::ImportSink& sink,
      const model::import::CancelToken&) const override {
    if (auto fed = feed(sink); !fed) return std::unexpected(fed.error());
    return model::import::ImportSummary{kArticles, kResources, 0};
  }
};

// The parts alone: build and finish, publish, index both phases.
double parts_once(const stdfs::path& profile) {
  stdfs::create_directories(profile);
  auto store = vorlane_storage::package::PackageStore::open(profile);
  auto index = vorlane_search::index::SearchIndex::open(profile);
  if (!store || !index) std::abort();
  const auto start = Clock::now();
  auto metadata = model::package::PackageMetadata::make("bench", "v1");
  auto builder = vorlane_storage::package::PackageBuilder::create(profile / "staged", metadata);
  if (!builder || !feed(*builder)) std::abort();
  auto finished = std::move(*builder).finish();
  if (!finished) std::abort();
  auto published = store->publish(*finished);
  if (!published) std::abort();
  auto reader = vorlane_storage::package::PackageReader::open(published->path);
  auto generation = (*index)->active_generation();
  if (!reader || !generation) std::abort();
  model::import::CancelToken token;
  auto none = [](std::uint64_t, std::uint64_t) { return model::error::Result<void>(); };
  if (!(*index)->prepare_headwords_with_progress(*reader, *generation, token, none) ||
      !(*index)->prepare_fulltext_with_progress(*reader, *generation, token, none))
    std::abort();
  return seconds_since(start);
}

// One whole import through the engine, from the request to "ready".
double engine_once(const stdfs::path& profile) {
  stdfs::create_directories(profile);
  auto host = vorlane_host::Host::open_prepared(vorlane_host::ProfileHandle{profile, {}, {}}, true,
                                                std::make_shared<SyntheticImporter>());
  if (!host) std::abort();
  return vorlane_bench::timed_import(*host, folder().root() / "source.dsl");
}

void BM_WholeImportEngineVsParts(benchmark::State& state) {
  // Rounds of each side; VORLANE_HOST_BENCH_ROUNDS overrides the default.
  const int rounds = vorlane_bench::rounds_from("VORLANE_HOST_BENCH_ROUNDS", 3);
  std::vector<double> engine;
  std::vector<double> parts;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      // Alternating keeps drifts of a shared machine off one side.
      const auto base = folder().root() / ("round" + std::to_string(round));
      parts.push_back(parts_once(base / "parts"));
      engine.push_back(engine_once(base / "engine"));
      std::fprintf(stderr, "round %d: parts %.2f s, engine %.2f s\n", round, parts.back(),
                   engine.back());
      stdfs::remove_all(base);
    }
  }
  const double engine_p50 = percentile(engine, 0.5);
  const double parts_p50 = percentile(parts, 0.5);
  state.counters["engine_p50_s"] = engine_p50;
  state.counters["engine_p95_s"] = percentile(engine, 0.95);
  state.counters["parts_p50_s"] = parts_p50;
  state.counters["parts_p95_s"] = percentile(parts, 0.95);
  state.counters["ratio_p50"] = engine_p50 / parts_p50;
  state.counters["engine_share_pct"] = 100.0 * (engine_p50 - parts_p50) / engine_p50;
}
BENCHMARK(BM_WholeImportEngineVsParts)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
