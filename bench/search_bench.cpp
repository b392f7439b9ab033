// The search engine on the synthetic library of search_library.hpp,
// 1,000,000 articles in all (VORLANE_SEARCH_BENCH_ARTICLES overrides):
// building both index phases and the typo index from published packages,
// then page-1 and page-50 latency of each search mode and typo look-ups.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "search_library.hpp"
#include "vorlane_model/entry/imported_entry.hpp"
#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/package/package_metadata.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_search/morphology/loading.hpp"
#include "vorlane_search/query/search_service.hpp"
#include "vorlane_storage/catalog/catalog_records.hpp"
#include "vorlane_storage/package/package_builder.hpp"
#include "vorlane_storage/package/package_reader.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace model = vorlane_model;
using Clock = std::chrono::steady_clock;
using model::search::SearchMode;
using vorlane_search::index::SearchIndex;

using vorlane_bench::check;
using vorlane_bench::request;
using vorlane_bench::kDictionaries;
using vorlane_bench::Vocabulary;

std::size_t total_articles() {
  return vorlane_bench::total_articles();
}

// What the benchmarks share: the built index, the snapshot that tells a search which dictionaries
// exist, and how long each build stage took. BM_IndexBuild turns the times into rates.
struct Library {
  stdfs::path root;
  std::vector<stdfs::path> packages;
  vorlane_storage::catalog::CatalogSnapshot snapshot;
  std::shared_ptr<SearchIndex> index;
  double package_seconds = 0;
  double headword_seconds = 0;
  double fulltext_seconds = 0;
  double typo_seconds = 0;
  std::size_t articles = 0;
  std::string cyrillic_sample;
  // Rank 3000 of the text words: a few hundred articles hold it.
  std::string rarer_word;
};

// Streams the generated articles into a new package, one at a time, and returns the folder of the
// finished package. The id "dict<n>" and version "v1" are repeated in library()'s snapshot, so
// change them in both places.
stdfs::path build_package(const stdfs::path& staging, int dictionary, std::size_t count,
                          const Vocabulary& vocabulary) {
  auto metadata = model::package::PackageMetadata::make("dict" + std::to_string(dictionary), "v1");
  metadata.metadata.title = "Dictionary " + std::to_string(dictionary);
  metadata.metadata.index_language = vorlane_bench::latin_dictionary(dictionary) ? "en" : "ru";
  auto builder = vorlane_storage::package::PackageBuilder::create(staging, metadata);
  check(builder.has_value(), "creating a package");
  vorlane_bench::for_each_article(dictionary, count, vocabulary, [&](auto&& entry) {
    check(builder->push(std::move(entry)).has_value(), "pushing an article");
  });
  check(builder->metadata(metadata.metadata).has_value(), "package metadata");
  // Finishing consumes the builder, so the metadata has to be set before this.
  auto finished = std::move(*builder).finish();
  check(finished.has_value(), "finishing a package");
  return finished->path;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds everything on the first call and returns the same object from then on. BM_IndexBuild is
// registered first and makes that call inside its timed loop. If it is filtered out, another
// benchmark triggers the build before its own loop, so its figures stay free of it.
Library& library() {
  static std::unique_ptr<Library> shared = [] {
    auto lib = std::make_unique<Library>();
    lib->root =
        stdfs::temp_directory_path() / ("vorlane-search-bench-" + std::to_string(::getpid()));
    // Process ids are used again, so a folder left by an earlier run could have this name; its old
    // index must not be mixed in.
    stdfs::remove_all(lib->root);
    stdfs::create_directories(lib->root);
    lib->articles = total_articles();
    const Vocabulary vocabulary = Vocabulary::make();
    lib->cyrillic_sample = vocabulary.cyrillic_heads[1];
    lib->rarer_word = vocabulary.rarer_word();

    auto start = Clock::now();
    for (int d = 0; d < kDictionaries; ++d) {
      lib->packages.push_back(build_package(lib->root / ("pkg" + std::to_string(d)), d,
                                            lib->articles / kDictionaries, vocabulary));
      lib->snapshot.dictionaries.push_back({"dict" + std::to_string(d), "v1",
                                            "Dictionary " + std::to_string(d),
                                            d < kDictionaries / 2 ? "en" : "ru"});
    }
    // This time includes generating the articles, since they are made while they are pushed.
    lib->package_seconds = seconds_since(start);

    auto index = SearchIndex::open(lib->root / "profile");
    check(index.has_value(), "opening the index");
    lib->index = *index;
    auto generation = *lib->index->active_generation();
    model::import::CancelToken cancel;
    // A progress callback that reports success each time and does nothing else, so it adds next to
    // nothing to the build times.
    auto ignore = [](std::uint64_t, std::uint64_t) -> model::error::Result<void> { return {}; };
    // The readers are opened before the clock starts and serve both phases, so neither phase's
    // time includes opening packages.
    std::vector<vorlane_storage::package::PackageReader> readers;
    for (const auto& folder : lib->packages) {
      auto reader = vorlane_storage::package::PackageReader::open(folder);
      check(reader.has_value(), "opening a package");
      readers.push_back(std::move(*reader));
    }
    start = Clock::now();
    for (auto& reader : readers) {
      check(lib->index->prepare_headwords_with_progress(reader, generation, cancel, ignore)
                .has_value(),
            "headword phase");
    }
    lib->headword_seconds = seconds_since(start);
    // The second phase starts only when the first is done for all packages. Doing both phases
    // package by package would leave no single span to time for each.
    start = Clock::now();
    for (auto& reader : readers) {
      check(lib->index->prepare_fulltext_with_progress(reader, generation, cancel, ignore)
                .has_value(),
            "full-text phase");
    }
    lib->fulltext_seconds = seconds_since(start);
    start = Clock::now();
    // Runs once over the whole snapshot, after both phases have gone through the packages, unlike
    // the phases, which take one package at a time.
    check(lib->index->refresh_typo_index(lib->snapshot, cancel).has_value(), "typo refresh");
    lib->typo_seconds = seconds_since(start);
    // Comes after the last timing, so the wait is in none of the stage times, and it keeps the
    // loading out of the searches that follow.
    vorlane_search::morphology::wait_until_morphology_loaded();
    return lib;
  }();
  return *shared;
}

void BM_IndexBuild(benchmark::State& state) {
  // The one iteration is the build itself, so the library must not be touched before this loop or
  // the measured time would be close to nothing.
  for (auto _ : state) benchmark::DoNotOptimize(library());
  const Library& lib = library();
  const auto articles = static_cast<double>(lib.articles);
  state.counters["articles"] = articles;
  // Articles per second of each stage alone: 1,000,000 articles in 50 seconds would read 20,000.
  state.counters["package_build_articles/s"] = articles / lib.package_seconds;
  state.counters["headword_phase_articles/s"] = articles / lib.headword_seconds;
  state.counters["fulltext_phase_articles/s"] = articles / lib.fulltext_seconds;
  state.counters["typo_refresh_articles/s"] = articles / lib.typo_seconds;
  state.counters["index_MB"] = static_cast<double>(stdfs::file_size(lib.index->index_path())) / 1e6;
}
BENCHMARK(BM_IndexBuild)->Iterations(1)->Unit(benchmark::kSecond);

// Times one page: page 1, or page 50 reached by walking the 49 before it.
void run_search(benchmark::State& state, const std::string& query, SearchMode mode, int page) {
  // The page walk and the library build come before the timed loop. The benchmark library may call
  // this function several times while it settles on an iteration count, and each call makes a new
  // service and walks again.
  Library& lib = library();
  vorlane_search::query::SearchService service(lib.index);
  model::import::CancelToken cancel;
  auto r = request(query, mode);
  // A page can be reached only through the cursor of the one before it, so page 50 takes 49
  // untimed searches; for page 1 the loop does not run.
  for (int p = 1; p < page; ++p) {
    auto result = service.search(r, lib.snapshot, cancel);
    check(result.has_value(), "walking pages");
    // With a small article count the matches can run out early. The benchmark is then marked as
    // failed with the number of pages found, rather than timing some other page.
    if (!result->next_cursor) {
      static std::string message;
      message = "only " + std::to_string(p) + " pages";
      state.SkipWithError(message.c_str());
      return;
    }
    r.cursor = result->next_cursor;
  }
  std::size_t hits = 0;
  for (auto _ : state) {
    // The request is left as it is, so each iteration asks for the same page again.
    auto result = service.search(r, lib.snapshot, cancel);
    check(result.has_value(), "search");
    hits = result->hits.size();
    benchmark::DoNotOptimize(result);
  }
  // The hits on the last page fetched, not the total matches. A count below the page size shows
  // that the timed page was not full.
  state.counters["hits"] = static_cast<double>(hits);
}

// Queries with many matches, so that page 50 (20 hits a page) exists: "ca"
// starts some 4% of the Latin headwords, "water", "waters", "black" and
// "вода" are common words of the article texts; "waters" has the lemma
// "water", which is also a headword.
void BM_Exact(benchmark::State& state) {
  run_search(state, "water", SearchMode::exact, 1);
}
void BM_ExactCyrillic(benchmark::State& state) {
  // The sample is one of the generated Cyrillic headwords, so this measures an exact match and not
  // a miss.
  run_search(state, library().cyrillic_sample, SearchMode::exact, 1);
}
void BM_FullTextCyrillic(benchmark::State& state) {
  run_search(state, "вода", SearchMode::full_text, static_cast<int>(state.range(0)));
}
void BM_Prefix(benchmark::State& state) {
  run_search(state, "ca", SearchMode::prefix, static_cast<int>(state.range(0)));
}
void BM_PrefixLong(benchmark::State& state) {
  run_search(state, "water", SearchMode::prefix, static_cast<int>(state.range(0)));
}
void BM_FullText(benchmark::State& state) {
  run_search(state, "water", SearchMode::full_text, static_cast<int>(state.range(0)));
}
void BM_FullTextTwoWords(benchmark::State& state) {
  run_search(state, "black water", SearchMode::full_text, static_cast<int>(state.range(0)));
}
void BM_Combined(benchmark::State& state) {
  run_search(state, "waters", SearchMode::combined, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Exact)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExactCyrillic)->Unit(benchmark::kMicrosecond);
// The argument is the page number that the function reads with state.range(0), so this line makes
// two benchmarks. Those registered without an argument fix page 1 in their body and must not call
// range().
BENCHMARK(BM_Prefix)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrefixLong)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullText)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullTextTwoWords)->Arg(1)->Unit(benchmark::kMicrosecond);
// Beside BM_FullText at page 1, this shows how the cost depends on the number of matching
// articles.
void BM_FullTextRarerWord(benchmark::State& state) {
  run_search(state, library().rarer_word, SearchMode::full_text, 1);
}
void BM_CombinedRarerWord(benchmark::State& state) {
  run_search(state, library().rarer_word, SearchMode::combined, 1);
}
BENCHMARK(BM_FullTextRarerWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CombinedRarerWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullTextCyrillic)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Combined)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

// Typo look-ups straight on the typo index: a short common-letter query
// that runs into the row and word caps, and the longest eligible query
// (33 signatures across 10 segments).
void run_typo(benchmark::State& state, const std::string& query) {
  // Goes to the index directly, without the search service, over all dictionaries of the snapshot.
  // Versions and generation are prepared before the loop, so only the look-up is timed.
  Library& lib = library();
  std::vector<vorlane_search::index::VersionKey> versions;
  for (const auto& v : lib.snapshot.dictionaries)
    versions.push_back({v.dictionary_id, v.dictionary_version});
  const auto generation = *lib.index->active_generation();
  model::import::CancelToken cancel;
  bool limited = false;
  std::size_t suggestions = 0;
  for (auto _ : state) {
    auto assistance =
        lib.index->typo_suggestions(generation, versions, versions.size(), query, cancel);
    limited = assistance.limited;
    suggestions = assistance.suggestions.size();
    benchmark::DoNotOptimize(assistance);
  }
  // Read this with the time: 1 means that the look-up reported itself as limited, so its time is
  // that of a cut-off search.
  state.counters["limited"] = limited ? 1 : 0;
  state.counters["suggestions"] = static_cast<double>(suggestions);
}
void BM_TypoShort(benchmark::State& state) {
  run_typo(state, "sate");
}
void BM_TypoLong(benchmark::State& state) {
  run_typo(state, std::string(16, 'a') + std::string(16, 'b'));
}
// "water" with its last two letters swapped, an everyday typing slip.
void BM_TypoTypical(benchmark::State& state) {
  run_typo(state, "watre");
}
BENCHMARK(BM_TypoShort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypoTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypoLong)->Unit(benchmark::kMicrosecond);

// The whole combined search that ends in typo help (no headword matches).
void BM_CombinedWithTypoHelp(benchmark::State& state) {
  // The same word as BM_TypoTypical, so the difference between the two is what the rest of the
  // combined search costs.
  run_search(state, "watre", SearchMode::combined, 1);
}
BENCHMARK(BM_CombinedWithTypoHelp)->Unit(benchmark::kMicrosecond);

// Removes the folder when the process ends. The library is created later than this object and so
// is destroyed before it, which means the index is gone before its files are. The path is built
// again here, because calling library() would build everything in a run that never used it.
struct Cleanup {
  ~Cleanup() {
    std::error_code ignored;
    stdfs::remove_all(
        stdfs::temp_directory_path() / ("vorlane-search-bench-" + std::to_string(::getpid())),
        ignored);
  }
} cleanup;

}  // namespace
