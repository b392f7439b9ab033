// Building, verifying and reading a dictionary package of 100,000 articles
// with 1,000 small resources, on synthetic data made here. The build should
// spend its time in SQLite inserts and hashing, nothing else.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "synthetic_dictionary.hpp"
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/fs/file_digest.hpp"
#include "vorlane_model/package/package_metadata.hpp"
#include "vorlane_storage/package/package_builder.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace model = vorlane_model;
using vorlane_storage::package::PackageBuilder;
using vorlane_storage::package::PackageReader;
using vorlane_storage::package::PreparedPackage;

using vorlane_bench::article;
using vorlane_bench::kArticles;
using vorlane_bench::kResourceBytes;
using vorlane_bench::kResources;

// Owns one folder in the system's temp directory, named by process id so that two runs at once
// don't share it. The constructor clears a leftover folder of that name before writing the
// resource files, and the destructor deletes everything, built packages included, so no package
// path may be used after this object is gone.
class Workspace {
 public:
  Workspace() {
    root_ = stdfs::temp_directory_path() / ("vorlane-storage-bench-" + std::to_string(::getpid()));
    stdfs::remove_all(root_);
    vorlane_bench::write_resources(root_ / "resources");
  }
  ~Workspace() { stdfs::remove_all(root_); }
  [[nodiscard]] stdfs::path resource(int i) const {
    return root_ / "resources" / std::to_string(i);
  }
  // Gives a new name on each call (pkg0, pkg1, ...) and creates nothing itself, so a repeated
  // build never meets the files of an earlier one.
  [[nodiscard]] stdfs::path fresh_staging() { return root_ / ("pkg" + std::to_string(next_++)); }

 private:
  stdfs::path root_;
  int next_ = 0;
};

// Built on the first call, which is when the resource files are written, and destroyed at normal
// program exit.
Workspace& workspace() {
  static Workspace instance;
  return instance;
}

// Pushes every article, then every resource, then finishes. Any failure aborts the program,
// because timings over a partial package would mean nothing.
PreparedPackage build_package(const stdfs::path& staging) {
  auto metadata = model::package::PackageMetadata::make("bench", "v1");
  auto builder = PackageBuilder::create(staging, metadata);
  if (!builder) std::abort();
  for (int i = 0; i < kArticles; ++i) {
    if (!builder->push(article(i))) std::abort();
  }
  for (int i = 0; i < kResources; ++i) {
    if (!builder->resource({"img/r" + std::to_string(i) + ".png", workspace().resource(i)}))
      std::abort();
  }
  // finish() is called on an rvalue: the builder is used up here and must not be touched
  // afterwards.
  auto finished = std::move(*builder).finish();
  if (!finished) std::abort();
  return std::move(*finished);
}

// Holds the package that the reading benchmarks share. It is empty until a build fills it, and a
// later build replaces the value in place, so a reference to it then shows the new package.
std::optional<PreparedPackage>& shared_package() {
  static std::optional<PreparedPackage> package;
  return package;
}

// Reuses the package left by BM_BuildAndFinishPackage if that ran earlier, and builds one
// otherwise, so each reading benchmark also works when filtered to run alone.
const PreparedPackage& package_for_reading() {
  if (!shared_package()) shared_package() = build_package(workspace().fresh_staging());
  return *shared_package();
}

// Bytes a build hashes: every resource once, content.sqlite at finish, then
// the whole package again in the verification that ends it.
double bytes_hashed_by_build(const PreparedPackage& package) {
  // For example, 100 MB of content and 20 MB of resources count as 2 * 100 + 2 * 20 = 240 MB.
  double resources = static_cast<double>(kResources) * kResourceBytes;
  return 2 * static_cast<double>(package.manifest.content_bytes) + 2 * resources;
}

void BM_BuildAndFinishPackage(benchmark::State& state) {
  double hashed = 0;
  for (auto _ : state) {
    auto package = build_package(workspace().fresh_staging());
    hashed += bytes_hashed_by_build(package);
    state.counters["content_MB"] = static_cast<double>(package.manifest.content_bytes) / 1e6;
    shared_package() = std::move(package);
  }
  state.counters["articles/s"] =
      benchmark::Counter(static_cast<double>(kArticles) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  // Bytes hashed per second of the whole build, inserts included; the digest's
  // own speed is BM_ChecksumContent.
  state.counters["hashed_MB/s"] = benchmark::Counter(hashed / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildAndFinishPackage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyPackage(benchmark::State& state) {
  // Fetched before the loop, so that a build needed here stays out of the measured time.
  const auto& package = package_for_reading();
  double hashed = 0;
  for (auto _ : state) {
    auto reader = PackageReader::open(package.path);
    if (!reader || !reader->verify()) std::abort();
    // One verification counts the content and the resources once each, half of what a build
    // counts.
    hashed += static_cast<double>(package.manifest.content_bytes) +
              static_cast<double>(kResources) * kResourceBytes;
  }
  state.counters["hashed_MB/s"] = benchmark::Counter(hashed / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VerifyPackage)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The streamed SHA-256 of content.sqlite alone (64 KiB chunks, token
// checks), as finishing, verification and publication run it.
void BM_ChecksumContent(benchmark::State& state) {
  const auto& package = package_for_reading();
  model::import::CancelToken token;
  for (auto _ : state) {
    auto digest = model::fs::file_sha256(package.path / "content.sqlite", &token);
    if (!digest) std::abort();
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(package.manifest.content_bytes));
}
BENCHMARK(BM_ChecksumContent)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EntryLookup(benchmark::State& state) {
  auto reader = PackageReader::open(package_for_reading().path);
  if (!reader) std::abort();
  std::vector<std::string> ids;
  std::optional<std::int64_t> after;
  // Each round takes 256 ids and then moves the cursor 1,280 source orders further, spreading the
  // sample over the package. Full pages reach 4,096 ids in 16 rounds; with consecutive orders they
  // span about 23,300 articles. Running past the last article aborts, so a much smaller package
  // needs a smaller step.
  while (ids.size() < 4096) {
    auto page = reader->entries_page(256, after);
    if (!page || page->empty()) std::abort();
    for (auto& stored : *page) ids.push_back(stored.entry_id);
    after = page->back().source_order + 5 * 256;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    auto stored = reader->entry(ids[i++ % ids.size()]);
    if (!stored) std::abort();
    benchmark::DoNotOptimize(stored->entry.html.size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EntryLookup)->Unit(benchmark::kMicrosecond);

void BM_HeadwordLookup(benchmark::State& state) {
  auto reader = PackageReader::open(package_for_reading().path);
  if (!reader) std::abort();
  std::vector<std::string> keys;
  // With 100,000 articles the largest index used is 4094 * 24 = 98,256, so the modulo never wraps
  // and the present keys come from distinct articles across nearly the whole package.
  for (int i = 0; i < 4096; ++i) {
    // Mostly present, one in eight absent.
    keys.push_back(i % 8 == 7 ? "absent" + std::to_string(i)
                              : article(i * 24 % kArticles).headwords[0].search_form);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    auto matches = reader->find_headword(keys[i++ % keys.size()], 51);
    // An absent key has to come back as a successful result, since an error ends the run.
    if (!matches) std::abort();
    benchmark::DoNotOptimize(matches->size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeadwordLookup)->Unit(benchmark::kMicrosecond);

}  // namespace
