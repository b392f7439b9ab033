// The search engine on a synthetic library of 10 dictionaries (5 with Latin
// headwords drawn from WordNet's lemmas, 5 with generated Cyrillic ones),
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

constexpr int kDictionaries = 10;

std::size_t total_articles() {
  if (const char* text = std::getenv("VORLANE_SEARCH_BENCH_ARTICLES")) return std::stoul(text);
  return 1000000;
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "search bench: %s failed\n", what);
  std::abort();
}

// WordNet's single-word lemmas: real English headwords and text words.
std::vector<std::string> english_words() {
  std::vector<std::string> words;
  for (const char* part : {"noun", "verb", "adj", "adv"}) {
    std::ifstream in(std::string("/usr/share/wordnet/index.") + part);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == ' ') continue;
      std::string lemma = line.substr(0, line.find(' '));
      if (lemma.size() < 2 || lemma.size() > 16) continue;
      if (lemma.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) continue;
      words.push_back(std::move(lemma));
    }
  }
  check(words.size() > 1000, "reading WordNet lemmas");
  return words;
}

// Russian-looking words of two to five syllables.
std::string cyrillic_word(std::mt19937_64& random) {
  static const char* kOnsets[] = {"к", "с", "т", "м",  "р",  "л",  "п", "д", "н",
                                  "в", "з", "б", "ст", "пр", "гр", "ж", "ш", "ч"};
  static const char* kVowels[] = {"а", "о", "е", "и", "у", "ы", "я", "ё"};
  static const char* kCodas[] = {"", "", "", "н", "к", "т", "сть", "й"};
  std::string word;
  const int syllables = 2 + static_cast<int>(random() % 4);
  for (int s = 0; s < syllables; ++s) {
    word += kOnsets[random() % std::size(kOnsets)];
    word += kVowels[random() % std::size(kVowels)];
  }
  word += kCodas[random() % std::size(kCodas)];
  return word;
}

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

// Words of running text, with word frequencies falling off as in real text
// (rank r drawn with probability about 1/r), so that common words occur in
// many articles and rare ones in few.
std::string sentence(std::mt19937_64& random, const std::vector<std::string>& words, int min,
                     int max) {
  std::string out;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double log_size = std::log(static_cast<double>(words.size()));
  const int count = min + static_cast<int>(random() % (max - min + 1));
  for (int i = 0; i < count; ++i) {
    if (!out.empty()) out += ' ';
    const auto rank = static_cast<std::size_t>(std::exp(unit(random) * log_size)) - 1;
    out += words[std::min(rank, words.size() - 1)];
  }
  return out;
}

// The vocabulary of running text: the headword list shuffled, with the
// benchmark's query words placed among the common ones.
std::vector<std::string> text_vocabulary(std::vector<std::string> words, std::mt19937_64& random,
                                         const std::vector<std::string>& common) {
  std::shuffle(words.begin(), words.end(), random);
  for (std::size_t i = 0; i < common.size(); ++i) {
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(20 + 20 * i), common[i]);
  }
  return words;
}

struct Vocabulary {
  std::vector<std::string> english_heads, cyrillic_heads, english_text, cyrillic_text;
};

stdfs::path build_package(const stdfs::path& staging, int dictionary, std::size_t count,
                          const Vocabulary& vocabulary, std::mt19937_64& random) {
  const bool latin = dictionary < kDictionaries / 2;
  auto metadata = model::package::PackageMetadata::make("dict" + std::to_string(dictionary), "v1");
  metadata.metadata.title = "Dictionary " + std::to_string(dictionary);
  metadata.metadata.index_language = latin ? "en" : "ru";
  auto builder = vorlane_storage::package::PackageBuilder::create(staging, metadata);
  check(builder.has_value(), "creating a package");
  for (std::size_t i = 0; i < count; ++i) {
    const auto& heads = latin ? vocabulary.english_heads : vocabulary.cyrillic_heads;
    const auto& words = latin ? vocabulary.english_text : vocabulary.cyrillic_text;
    std::string head = heads[random() % heads.size()];
    if (random() % 5 == 0) head += " " + heads[random() % heads.size()];
    if (random() % 7 == 0) head[0] = static_cast<char>(std::toupper(head[0]));
    model::entry::ImportedEntry entry;
    entry.source_id = "e" + std::to_string(i);
    entry.source_name = "bench.dsl";
    entry.raw_headwords = {head};
    entry.headwords = {
        {head, model::entry::normalize_text(head), model::entry::HeadwordKind::primary}};
    entry.display_headword = head;
    entry.html = "<b>" + head + "</b>";
    entry.zones = {
        {model::entry::ZoneKind::definition, sentence(random, words, 6, 18), std::nullopt}};
    if (!latin) {
      entry.zones.push_back({model::entry::ZoneKind::translation,
                             sentence(random, vocabulary.english_text, 1, 4), std::nullopt});
    }
    if (random() % 2 == 0) {
      entry.zones.push_back({model::entry::ZoneKind::example,
                             head + " " + sentence(random, words, 4, 10), std::nullopt});
    }
    check(builder->push(std::move(entry)).has_value(), "pushing an article");
  }
  check(builder->metadata(metadata.metadata).has_value(), "package metadata");
  auto finished = std::move(*builder).finish();
  check(finished.has_value(), "finishing a package");
  return finished->path;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Library& library() {
  static std::unique_ptr<Library> shared = [] {
    auto lib = std::make_unique<Library>();
    lib->root =
        stdfs::temp_directory_path() / ("vorlane-search-bench-" + std::to_string(::getpid()));
    stdfs::remove_all(lib->root);
    stdfs::create_directories(lib->root);
    lib->articles = total_articles();
    std::mt19937_64 random(7);
    Vocabulary vocabulary;
    vocabulary.english_heads = english_words();
    for (int i = 0; i < 60000; ++i) vocabulary.cyrillic_heads.push_back(cyrillic_word(random));
    vocabulary.english_text =
        text_vocabulary(vocabulary.english_heads, random, {"water", "waters", "black"});
    vocabulary.cyrillic_text = text_vocabulary(vocabulary.cyrillic_heads, random, {"вода"});
    lib->cyrillic_sample = vocabulary.cyrillic_heads[1];
    lib->rarer_word = vocabulary.english_text[3000];

    auto start = Clock::now();
    for (int d = 0; d < kDictionaries; ++d) {
      lib->packages.push_back(build_package(lib->root / ("pkg" + std::to_string(d)), d,
                                            lib->articles / kDictionaries, vocabulary, random));
      lib->snapshot.dictionaries.push_back({"dict" + std::to_string(d), "v1",
                                            "Dictionary " + std::to_string(d),
                                            d < kDictionaries / 2 ? "en" : "ru"});
    }
    lib->package_seconds = seconds_since(start);

    auto index = SearchIndex::open(lib->root / "profile");
    check(index.has_value(), "opening the index");
    lib->index = *index;
    auto generation = *lib->index->active_generation();
    model::import::CancelToken cancel;
    auto ignore = [](std::uint64_t, std::uint64_t) -> model::error::Result<void> { return {}; };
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
    start = Clock::now();
    for (auto& reader : readers) {
      check(lib->index->prepare_fulltext_with_progress(reader, generation, cancel, ignore)
                .has_value(),
            "full-text phase");
    }
    lib->fulltext_seconds = seconds_since(start);
    start = Clock::now();
    check(lib->index->refresh_typo_index(lib->snapshot, cancel).has_value(), "typo refresh");
    lib->typo_seconds = seconds_since(start);
    vorlane_search::morphology::wait_until_morphology_loaded();
    return lib;
  }();
  return *shared;
}

void BM_IndexBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(library());
  const Library& lib = library();
  const auto articles = static_cast<double>(lib.articles);
  state.counters["articles"] = articles;
  state.counters["package_build_articles/s"] = articles / lib.package_seconds;
  state.counters["headword_phase_articles/s"] = articles / lib.headword_seconds;
  state.counters["fulltext_phase_articles/s"] = articles / lib.fulltext_seconds;
  state.counters["typo_refresh_articles/s"] = articles / lib.typo_seconds;
  state.counters["index_MB"] = static_cast<double>(stdfs::file_size(lib.index->index_path())) / 1e6;
}
BENCHMARK(BM_IndexBuild)->Iterations(1)->Unit(benchmark::kSecond);

model::search::SearchRequest request(const std::string& query, SearchMode mode) {
  model::search::SearchRequest r;
  r.api_version = 1;
  r.request_id = "bench";
  r.query = query;
  r.mode = mode;
  r.limit = 20;
  if (mode == SearchMode::combined) r.search_assist = {true, true};
  return r;
}

// Times one page: page 1, or page 50 reached by walking the 49 before it.
void run_search(benchmark::State& state, const std::string& query, SearchMode mode, int page) {
  Library& lib = library();
  vorlane_search::query::SearchService service(lib.index);
  model::import::CancelToken cancel;
  auto r = request(query, mode);
  for (int p = 1; p < page; ++p) {
    auto result = service.search(r, lib.snapshot, cancel);
    check(result.has_value(), "walking pages");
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
    auto result = service.search(r, lib.snapshot, cancel);
    check(result.has_value(), "search");
    hits = result->hits.size();
    benchmark::DoNotOptimize(result);
  }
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
BENCHMARK(BM_Prefix)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrefixLong)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullText)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullTextTwoWords)->Arg(1)->Unit(benchmark::kMicrosecond);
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
  state.counters["limited"] = limited ? 1 : 0;
  state.counters["suggestions"] = static_cast<double>(suggestions);
}
void BM_TypoShort(benchmark::State& state) {
  run_typo(state, "sate");
}
void BM_TypoLong(benchmark::State& state) {
  run_typo(state, std::string(16, 'a') + std::string(16, 'b'));
}
void BM_TypoTypical(benchmark::State& state) {
  run_typo(state, "watre");
}
BENCHMARK(BM_TypoShort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypoTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypoLong)->Unit(benchmark::kMicrosecond);

// The whole combined search that ends in typo help (no headword matches).
void BM_CombinedWithTypoHelp(benchmark::State& state) {
  run_search(state, "watre", SearchMode::combined, 1);
}
BENCHMARK(BM_CombinedWithTypoHelp)->Unit(benchmark::kMicrosecond);

struct Cleanup {
  ~Cleanup() {
    std::error_code ignored;
    stdfs::remove_all(
        stdfs::temp_directory_path() / ("vorlane-search-bench-" + std::to_string(::getpid())),
        ignored);
  }
} cleanup;

}  // namespace
