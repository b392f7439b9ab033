// The search engine beside plain SQLite and Xapian on the same synthetic
// library (search_library.hpp; VORLANE_SEARCH_BENCH_ARTICLES articles, 1M by
// default), in one run: the import and index rate of each, then p50 and p95
// of each kind of search and the ratio of the engine's p95 to plain SQLite's
// doing the same work (a prepared `key = ?` look-up, a range scan, FTS5's
// `ORDER BY bm25 LIMIT`) and to Xapian's ranked query. The look-ups of a
// few microseconds (exact, prefix) run in blocks taken in turn with their
// plain twin's. The import ratio sets the engine's whole import and index
// against plain FTS5 inserting the same pre-normalised text in one
// transaction, neither side counting the generation of the articles, with
// p50 and p95 of each side's time per dictionary; the typo refresh after
// each dictionary is reported beside it.
//
// Building the 1M-article library takes the better part of an hour, so
// VORLANE_SEARCH_BENCH_CACHE may name a folder that keeps what a run built:
// each of the three indexes is built there once (then marked done) and
// later runs search it again; removing a mark rebuilds that index alone.
// VORLANE_SEARCH_BENCH_HEADWORDS_ONLY=1 stops after the exact and prefix
// rows, for profiling the headword path without the full-text searches;
// VORLANE_SEARCH_BENCH_IMPORT_ONLY=1 stops after the import figures of the
// engine and plain FTS5, before Xapian is built, for timing the import alone.
#include <sys/resource.h>
#include <unistd.h>
#include <xapian.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search_library.hpp"
#include "vorlane_model/package/package_metadata.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_search/morphology/loading.hpp"
#include "vorlane_search/query/search_service.hpp"
#include "vorlane_storage/catalog/catalog_records.hpp"
#include "vorlane_storage/package/package_builder.hpp"
#include "vorlane_storage/package/package_reader.hpp"
#include "vorlane_storage/sqlite/connection.hpp"
#include "vorlane_storage/sqlite/transaction.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace model = vorlane_model;
using Clock = std::chrono::steady_clock;
using model::search::SearchMode;
using vorlane_bench::check;
using vorlane_bench::kDictionaries;
using vorlane_bench::request;
using vorlane_bench::Vocabulary;
using vorlane_storage::sqlite::Connection;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Timing {
  double p50 = 0, p95 = 0;  // milliseconds
};

Timing percentiles(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[static_cast<std::size_t>(q * (samples.size() - 1))]; };
  return {at(0.50), at(0.95)};
}

double timed_ms(const std::function<void()>& once) {
  const auto start = Clock::now();
  once();
  return seconds_since(start) * 1000.0;
}

// Runs `once` until 1.5 s or 400 runs have passed (at least 15 runs).
Timing measure(const std::function<void()>& once) {
  std::vector<double> samples;
  const auto begin = Clock::now();
  while (samples.size() < 15 || (samples.size() < 400 && seconds_since(begin) < 1.5)) {
    samples.push_back(timed_ms(once));
  }
  return percentiles(std::move(samples));
}

// Runs `mine` and `base` in turn, a block of runs each, as `measure` runs
// one: a search of a few microseconds is over in a few milliseconds, so
// measured one after the other the two could land on differently loaded
// stretches of this shared machine; taken in turn, both meet the same ones.
// A block is long enough that the runs after its first find their caches
// warm, as they do in `measure`, and its first (cold) run stays out of p95.
std::pair<Timing, Timing> measure_in_turn(const std::function<void()>& mine,
                                          const std::function<void()>& base) {
  constexpr std::size_t kBlock = 50;
  std::vector<double> mine_samples, base_samples;
  const auto begin = Clock::now();
  while (mine_samples.size() < 400 && (mine_samples.empty() || seconds_since(begin) < 3.0)) {
    for (std::size_t i = 0; i < kBlock; ++i) mine_samples.push_back(timed_ms(mine));
    for (std::size_t i = 0; i < kBlock; ++i) base_samples.push_back(timed_ms(base));
  }
  return {percentiles(std::move(mine_samples)), percentiles(std::move(base_samples))};
}

// The five full-text columns of an article, as the engine builds them.
std::vector<std::string> columns(const model::entry::ImportedEntry& entry) {
  std::vector<std::string> raw(5);
  auto add = [](std::string& column, const std::string& text) { column += text + " "; };
  for (const auto& headword : entry.headwords) add(raw[0], headword.text);
  for (const auto& zone : entry.zones) {
    switch (zone.kind) {
      case model::entry::ZoneKind::definition:
        add(raw[1], zone.text);
        break;
      case model::entry::ZoneKind::translation:
        add(raw[2], zone.text);
        break;
      case model::entry::ZoneKind::example:
        add(raw[3], zone.text);
        break;
      default:
        add(raw[4], zone.text);
        break;
    }
  }
  for (auto& column : raw) column = model::entry::normalize_text(column);
  return raw;
}

// The first `dictionaries` of the library.
vorlane_storage::catalog::CatalogSnapshot library_snapshot(int dictionaries = kDictionaries) {
  vorlane_storage::catalog::CatalogSnapshot snapshot;
  for (int d = 0; d < dictionaries; ++d) {
    snapshot.dictionaries.push_back({"dict" + std::to_string(d), "v1",
                                     "Dictionary " + std::to_string(d),
                                     vorlane_bench::latin_dictionary(d) ? "en" : "ru"});
  }
  return snapshot;
}

struct Engine {
  std::shared_ptr<vorlane_search::index::SearchIndex> index;
  vorlane_storage::catalog::CatalogSnapshot snapshot;
  // The import and index: from opening the index to the last dictionary's
  // full text, less the generation of the articles, which the plain side
  // does not count either.
  double seconds = 0;
  // The build's steps, summed over the dictionaries; what is left of
  // `seconds` is opening the index and the packages.
  double push_seconds = 0, finish_seconds = 0, headword_seconds = 0, fulltext_seconds = 0;
  double generation_seconds = 0;
  std::vector<double> dictionary_seconds;  // each dictionary's share of `seconds`
  // The typo refresh after each dictionary, as the library engine's typo
  // thread runs it after an import; not part of `seconds`.
  std::vector<double> typo_seconds;
};

Engine build_engine(const stdfs::path& root, std::size_t per_dictionary,
                    const Vocabulary& vocabulary) {
  Engine engine;
  const auto start = Clock::now();
  auto index = vorlane_search::index::SearchIndex::open(root / "profile");
  check(index.has_value(), "opening the index");
  engine.index = *index;
  const auto generation = *engine.index->active_generation();
  model::import::CancelToken cancel;
  auto ignore = [](std::uint64_t, std::uint64_t) -> model::error::Result<void> { return {}; };
  for (int d = 0; d < kDictionaries; ++d) {
    const auto dictionary_start = Clock::now();
    const std::string id = "dict" + std::to_string(d);
    const bool latin = vorlane_bench::latin_dictionary(d);
    auto metadata = model::package::PackageMetadata::make(id, "v1");
    metadata.metadata.title = "Dictionary " + std::to_string(d);
    metadata.metadata.index_language = latin ? "en" : "ru";
    auto builder = vorlane_storage::package::PackageBuilder::create(
        root / ("pkg" + std::to_string(d)), metadata);
    check(builder.has_value(), "creating a package");
    const auto walk = Clock::now();
    double pushing = 0;
    vorlane_bench::for_each_article(d, per_dictionary, vocabulary, [&](auto&& entry) {
      const auto pushed = Clock::now();
      check(builder->push(std::move(entry)).has_value(), "pushing an article");
      pushing += seconds_since(pushed);
    });
    const double generating = seconds_since(walk) - pushing;
    engine.generation_seconds += generating;
    engine.push_seconds += pushing;
    check(builder->metadata(metadata.metadata).has_value(), "package metadata");
    auto step = Clock::now();
    auto finished = std::move(*builder).finish();
    check(finished.has_value(), "finishing a package");
    auto reader = vorlane_storage::package::PackageReader::open(finished->path);
    check(reader.has_value(), "opening a package");
    engine.finish_seconds += seconds_since(step);
    step = Clock::now();
    check(engine.index->prepare_headwords_with_progress(*reader, generation, cancel, ignore)
              .has_value(),
          "headword phase");
    engine.headword_seconds += seconds_since(step);
    step = Clock::now();
    check(engine.index->prepare_fulltext_with_progress(*reader, generation, cancel, ignore)
              .has_value(),
          "full-text phase");
    engine.fulltext_seconds += seconds_since(step);
    engine.dictionary_seconds.push_back(seconds_since(dictionary_start) - generating);
    step = Clock::now();
    check(engine.index->refresh_typo_index(library_snapshot(d + 1), cancel).has_value(),
          "typo refresh");
    engine.typo_seconds.push_back(seconds_since(step));
  }
  engine.seconds = seconds_since(start) - engine.generation_seconds;
  for (double seconds : engine.typo_seconds) engine.seconds -= seconds;
  engine.snapshot = library_snapshot();
  vorlane_search::morphology::wait_until_morphology_loaded();
  return engine;
}

Engine open_engine(const stdfs::path& root) {
  Engine engine;
  auto index = vorlane_search::index::SearchIndex::open(root / "profile");
  check(index.has_value(), "opening the kept index");
  engine.index = *index;
  engine.snapshot = library_snapshot();
  vorlane_search::morphology::wait_until_morphology_loaded();
  return engine;
}

struct Plain {
  std::optional<Connection> db;
  double fts_seconds = 0;
  std::vector<double> dictionary_seconds;  // the commit counts with the last
};

// The plain side's full text: every article's pre-normalised columns go
// into FTS5 in one transaction, the fairest plain baseline (one commit, the
// text already normalised). Only the inserts and the commit are timed: the
// articles are generated and normalised in untimed blocks in between.
double insert_plain_full_text(Connection& db, std::size_t per_dictionary,
                              const Vocabulary& vocabulary, std::vector<double>& dictionaries) {
  double seconds = 0;
  auto transaction = vorlane_storage::sqlite::Transaction::begin(db);
  check(transaction.has_value(), "plain transaction");
  auto insert = db.prepare(
      "INSERT INTO ft(rowid,headwords,definition,translation,example,other) "
      "VALUES(?1,?2,?3,?4,?5,?6)");
  check(insert.has_value(), "plain insert");
  std::int64_t doc = 0;
  std::vector<std::vector<std::string>> block;
  auto flush = [&] {
    const auto start = Clock::now();
    for (const auto& text : block) {
      insert->reset();
      check(insert->bind_all(++doc, text[0], text[1], text[2], text[3], text[4]).has_value() &&
                insert->run().has_value(),
            "plain row");
    }
    seconds += seconds_since(start);
    block.clear();
  };
  for (int d = 0; d < kDictionaries; ++d) {
    const double before = seconds;
    vorlane_bench::for_each_article(d, per_dictionary, vocabulary, [&](auto&& entry) {
      block.push_back(columns(entry));
      if (block.size() == 10000) flush();
    });
    flush();
    dictionaries.push_back(seconds - before);
  }
  insert->reset();
  const auto start = Clock::now();
  check(transaction->commit().has_value(), "plain commit");
  dictionaries.back() += seconds_since(start);
  return seconds + seconds_since(start);
}

// The plain side's headword keys and documents, untimed, with the same ids.
void insert_plain_documents(Connection& db, std::size_t per_dictionary,
                            const Vocabulary& vocabulary) {
  auto transaction = vorlane_storage::sqlite::Transaction::begin(db);
  check(transaction.has_value(), "plain transaction");
  auto key = db.prepare("INSERT INTO keys(form,doc) VALUES(?1,?2)");
  auto document = db.prepare(
      "INSERT INTO docs(id,dictionary_id,entry_id,headword,snippet) VALUES(?1,?2,?3,?4,?5)");
  check(key.has_value() && document.has_value(), "plain document statements");
  std::int64_t id = 0;
  for (int d = 0; d < kDictionaries; ++d) {
    const std::string dictionary = "dict" + std::to_string(d);
    vorlane_bench::for_each_article(d, per_dictionary, vocabulary, [&](auto&& entry) {
      ++id;
      key->reset();
      check(key->bind_all(entry.headwords[0].search_form, id).has_value() && key->run().has_value(),
            "plain key");
      document->reset();
      check(document->bind_all(id, dictionary, entry.source_id, entry.display_headword,
                               columns(entry)[1].substr(0, 240))
                    .has_value() &&
                document->run().has_value(),
            "plain document");
    });
  }
  key->reset();
  document->reset();
  check(transaction->commit().has_value(), "plain documents commit");
}

Plain build_plain(const stdfs::path& path, std::size_t per_dictionary,
                  const Vocabulary& vocabulary) {
  Plain plain;
  auto db = Connection::open(path);
  check(db.has_value(), "opening plain SQLite");
  plain.db.emplace(std::move(*db));
  check(plain.db
            ->execute_batch("PRAGMA journal_mode=WAL;PRAGMA synchronous=NORMAL;"
                            "CREATE TABLE keys(form TEXT NOT NULL,doc INTEGER NOT NULL);"
                            "CREATE TABLE docs(id INTEGER PRIMARY KEY,dictionary_id TEXT,"
                            "entry_id TEXT,headword TEXT,snippet TEXT);"
                            "CREATE VIRTUAL TABLE ft USING fts5(headwords,definition,translation,"
                            "example,other,tokenize='unicode61 remove_diacritics 0');")
            .has_value(),
        "plain schema");
  plain.fts_seconds =
      insert_plain_full_text(*plain.db, per_dictionary, vocabulary, plain.dictionary_seconds);
  insert_plain_documents(*plain.db, per_dictionary, vocabulary);
  check(plain.db->execute_batch("CREATE INDEX keys_form ON keys(form,doc);").has_value(),
        "plain key index");
  return plain;
}

struct XapianIndex {
  std::optional<Xapian::Database> db;
  double seconds = 0;
};

XapianIndex build_xapian(const stdfs::path& path, std::size_t per_dictionary,
                         const Vocabulary& vocabulary) {
  XapianIndex out;
  const auto start = Clock::now();
  {
    Xapian::WritableDatabase db(path.string(), Xapian::DB_CREATE_OR_OVERWRITE);
    Xapian::TermGenerator terms;
    const unsigned weights[] = {8, 3, 3, 1, 1};
    for (int d = 0; d < kDictionaries; ++d) {
      vorlane_bench::for_each_article(d, per_dictionary, vocabulary, [&](auto&& entry) {
        Xapian::Document document;
        terms.set_document(document);
        const auto text = columns(entry);
        for (std::size_t c = 0; c < text.size(); ++c) terms.index_text(text[c], weights[c]);
        db.add_document(document);
      });
    }
    db.commit();
  }
  out.seconds = seconds_since(start);
  out.db.emplace(path.string());
  return out;
}

std::uintmax_t folder_size(const stdfs::path& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

void print_row(const char* what, const std::optional<Timing>& engine,
               const std::optional<Timing>& plain, const std::optional<Timing>& xapian) {
  if (!engine) {
    std::printf("| %-44s | (fewer pages) |\n", what);
    return;
  }
  std::printf("| %-44s | %8.3f | %8.3f |", what, engine->p50, engine->p95);
  if (plain) {
    std::printf(" %8.3f | %8.3f | %6.2fx |", plain->p50, plain->p95, engine->p95 / plain->p95);
  } else {
    std::printf(" %8s | %8s | %7s |", "-", "-", "-");
  }
  if (xapian) {
    std::printf(" %8.3f | %8.3f |\n", xapian->p50, xapian->p95);
  } else {
    std::printf(" %8s | %8s |\n", "-", "-");
  }
  std::fflush(stdout);
}

Plain open_plain(const stdfs::path& path) {
  Plain plain;
  auto db = Connection::open(path);
  check(db.has_value(), "opening the kept plain SQLite");
  plain.db.emplace(std::move(*db));
  return plain;
}

XapianIndex open_xapian(const stdfs::path& path) {
  XapianIndex out;
  out.db.emplace(path.string());
  return out;
}

// The marks of the indexes a kept folder holds complete; without a cache
// folder nothing is kept and everything is built.
struct Kept {
  bool enabled = false;
  stdfs::path root;

  [[nodiscard]] bool done(const std::string& what) const {
    return enabled && stdfs::exists(root / (what + ".done"));
  }
  void clear(const std::string& what, std::initializer_list<const char*> names) const {
    stdfs::remove(root / (what + ".done"));
    for (const char* name : names) stdfs::remove_all(root / name);
  }
  void mark(const std::string& what) const {
    if (enabled) std::ofstream(root / (what + ".done")) << "built\n";
  }
};

// The import figures of the engine and plain FTS5, and their ratio.
void print_import(const Engine& engine, const Plain& plain, double total) {
  std::printf("articles: %.0f\n", total);
  if (engine.seconds > 0) {
    std::printf("engine import + index: %.0f articles/s (%.1f s)\n", total / engine.seconds,
                engine.seconds);
    std::printf(
        "engine steps: push %.1f s, finish %.1f s, headwords %.1f s, full text %.1f s, "
        "opening %.1f s; generating the articles (not counted) %.1f s\n",
        engine.push_seconds, engine.finish_seconds, engine.headword_seconds,
        engine.fulltext_seconds,
        engine.seconds - engine.push_seconds - engine.finish_seconds - engine.headword_seconds -
            engine.fulltext_seconds,
        engine.generation_seconds);
  }
  if (!engine.typo_seconds.empty()) {
    double sum = 0;
    std::printf("typo refresh after each dictionary (s):");
    for (double seconds : engine.typo_seconds) {
      std::printf(" %.2f", seconds);
      sum += seconds;
    }
    std::printf("; in all %.1f s\n", sum);
  }
  if (plain.fts_seconds > 0) {
    std::printf("plain FTS5 insert alone (one transaction): %.0f articles/s (%.1f s)\n",
                total / plain.fts_seconds, plain.fts_seconds);
  }
  if (engine.seconds > 0 && plain.fts_seconds > 0) {
    std::printf("import ratio to plain FTS5: %.3f\n", plain.fts_seconds / engine.seconds);
    const Timing mine = percentiles(engine.dictionary_seconds);
    const Timing base = percentiles(plain.dictionary_seconds);
    std::printf(
        "per dictionary (s): engine p50 %.2f p95 %.2f, plain FTS5 p50 %.2f p95 %.2f, "
        "ratio of p50 %.3f, of p95 %.3f\n",
        mine.p50, mine.p95, base.p50, base.p95, base.p50 / mine.p50, base.p95 / mine.p95);
  }
}

// The run's closing line; a folder that no cache keeps goes.
void finish(bool kept, const stdfs::path& root) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak resident memory of the whole run: %.1f MB\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  if (!kept) stdfs::remove_all(root);
}

}  // namespace

int main() {
  const std::size_t articles = vorlane_bench::total_articles();
  const std::size_t per_dictionary = articles / kDictionaries;
  const char* cache = std::getenv("VORLANE_SEARCH_BENCH_CACHE");
  const stdfs::path root =
      cache ? stdfs::path(cache) / std::to_string(articles)
            : stdfs::temp_directory_path() / ("vorlane-side-by-side-" + std::to_string(::getpid()));
  if (!cache) stdfs::remove_all(root);
  stdfs::create_directories(root);
  const Vocabulary vocabulary = Vocabulary::make();

  const Kept kept{cache != nullptr, root};
  Engine engine = kept.done("engine") ? open_engine(root) : [&] {
    kept.clear("engine", {"profile", "pkg0", "pkg1", "pkg2", "pkg3", "pkg4", "pkg5", "pkg6", "pkg7",
                          "pkg8", "pkg9"});
    auto built = build_engine(root, per_dictionary, vocabulary);
    kept.mark("engine");
    return built;
  }();
  Plain plain = kept.done("plain") ? open_plain(root / "plain.sqlite") : [&] {
    kept.clear("plain", {"plain.sqlite", "plain.sqlite-wal", "plain.sqlite-shm"});
    auto built = build_plain(root / "plain.sqlite", per_dictionary, vocabulary);
    kept.mark("plain");
    return built;
  }();
  if (const char* import_only = std::getenv("VORLANE_SEARCH_BENCH_IMPORT_ONLY");
      import_only != nullptr && std::string_view(import_only) == "1") {
    print_import(engine, plain, static_cast<double>(per_dictionary * kDictionaries));
    finish(cache != nullptr, root);
    return 0;
  }
  XapianIndex xapian = kept.done("xapian") ? open_xapian(root / "xapian") : [&] {
    kept.clear("xapian", {"xapian"});
    auto built = build_xapian(root / "xapian", per_dictionary, vocabulary);
    kept.mark("xapian");
    return built;
  }();

  const double total = static_cast<double>(per_dictionary * kDictionaries);
  print_import(engine, plain, total);
  if (xapian.seconds > 0) std::printf("xapian indexing: %.0f articles/s\n", total / xapian.seconds);
  std::printf(
      "engine search.sqlite: %.1f MB, packages and index: %.1f MB; plain: %.1f MB; "
      "xapian: %.1f MB\n",
      static_cast<double>(stdfs::file_size(engine.index->index_path())) / 1e6,
      static_cast<double>(folder_size(root) - folder_size(root / "xapian") -
                          stdfs::file_size(root / "plain.sqlite")) /
          1e6,
      static_cast<double>(stdfs::file_size(root / "plain.sqlite")) / 1e6,
      static_cast<double>(folder_size(root / "xapian")) / 1e6);
  {
    auto connection = engine.index->read_connection();
    auto ranking = connection->prepare(
        "SELECT coalesce(sum(pgsize),0) FROM dbstat WHERE name LIKE 'ranking%'");
    if (ranking && *ranking->step()) {
      std::printf("of which precomputed rankings: %.1f MB\n",
                  static_cast<double>(ranking->int64(0)) / 1e6);
    }
    auto lists = connection->prepare(
        "SELECT coalesce(sum(pgsize),0) FROM dbstat WHERE name='ranking_lists' OR "
        "name LIKE 'sqlite_autoindex_ranking_lists%'");
    auto postings = connection->prepare("SELECT coalesce(sum(postings),0) FROM ranking_lists");
    if (lists && *lists->step() && postings && *postings->step()) {
      std::printf("of which stored posting lists: %.1f MB, %lld postings\n",
                  static_cast<double>(lists->int64(0)) / 1e6,
                  static_cast<long long>(postings->int64(0)));
    }
  }

  vorlane_search::query::SearchService service(engine.index);
  model::import::CancelToken cancel;
  auto engine_page = [&](const std::string& query, SearchMode mode, int page) {
    auto r = request(query, mode);
    for (int p = 1; p < page; ++p) {
      auto result = service.search(r, engine.snapshot, cancel);
      check(result.has_value(), "walking pages");
      if (!result->next_cursor) return std::optional<Timing>();
      r.cursor = result->next_cursor;
    }
    return std::optional<Timing>(measure([&] {
      auto result = service.search(r, engine.snapshot, cancel);
      check(result.has_value(), "search");
    }));
  };
  auto fts_page = [&](const std::string& match, int page) {
    auto statement = plain.db->prepare(
        "SELECT d.dictionary_id,d.entry_id,d.headword,d.snippet FROM (SELECT rowid AS id FROM ft "
        "WHERE ft MATCH ?1 ORDER BY bm25(ft,8.0,3.0,3.0,1.0,1.0) LIMIT 21 OFFSET ?2) AS m "
        "JOIN docs AS d ON d.id=m.id");
    check(statement.has_value(), "plain full text");
    return measure([&] {
      statement->reset();
      check(statement->bind_all(match, static_cast<std::int64_t>((page - 1) * 20)).has_value(),
            "bind");
      while (*statement->step()) {
      }
    });
  };
  auto xapian_page = [&](const std::vector<std::string>& words, int page) {
    return measure([&] {
      Xapian::Enquire enquire(*xapian.db);
      enquire.set_query(Xapian::Query(Xapian::Query::OP_AND, words.begin(), words.end()));
      auto matches = enquire.get_mset(static_cast<Xapian::doccount>((page - 1) * 20), 21);
      check(matches.size() > 0 || page > 1, "xapian");
    });
  };

  std::printf("\n| %-44s | %8s | %8s | %8s | %8s | %7s | %8s | %8s |\n", "search (ms)", "p50",
              "p95", "sqlite50", "sqlite95", "ratio", "xapian50", "xapian95");
  std::printf("|---|---|---|---|---|---|---|---|\n");

  {
    std::vector<std::string> heads;
    for (std::size_t i = 0; i < 200; ++i) heads.push_back(vocabulary.english_heads[i * 97]);
    auto lookup = plain.db->prepare(
        "SELECT d.dictionary_id,d.entry_id,d.headword,d.snippet FROM keys AS k JOIN docs AS d ON "
        "d.id=k.doc WHERE k.form=?1");
    std::size_t next = 0, plain_next = 0;
    const auto [mine, base] = measure_in_turn(
        [&] {
          auto result = service.search(request(heads[next++ % heads.size()], SearchMode::exact),
                                       engine.snapshot, cancel);
          check(result.has_value(), "exact");
        },
        [&] {
          lookup->reset();
          check(lookup->bind_all(heads[plain_next++ % heads.size()]).has_value(), "bind");
          while (*lookup->step()) {
          }
        });
    print_row("exact", mine, base, std::nullopt);
  }
  {
    auto range = plain.db->prepare(
        "SELECT k.form,d.dictionary_id,d.entry_id,d.headword,d.snippet FROM keys AS k JOIN docs "
        "AS d ON d.id=k.doc WHERE k.form>=?1 AND k.form<?2 ORDER BY k.form,k.doc LIMIT 21");
    const auto r = request("ca", SearchMode::prefix);
    const auto [mine, base] = measure_in_turn(
        [&] {
          auto result = service.search(r, engine.snapshot, cancel);
          check(result.has_value(), "prefix");
        },
        [&] {
          range->reset();
          check(range->bind_all(std::string("ca"), std::string("cb")).has_value(), "bind");
          while (*range->step()) {
          }
        });
    print_row("prefix (2 letters)", mine, base, std::nullopt);
  }
  const char* headwords_only = std::getenv("VORLANE_SEARCH_BENCH_HEADWORDS_ONLY");
  if (headwords_only != nullptr && std::string_view(headwords_only) == "1") {
    finish(cache != nullptr, root);
    return 0;
  }
  struct Word {
    std::string label, query;
  };
  const std::vector<Word> words = {
      {"water (about 3.6 %)", "water"},
      {"commonest word (" + vocabulary.commonest_word() + ")", vocabulary.commonest_word()},
      {"rarer word (" + vocabulary.rarer_word() + ")", vocabulary.rarer_word()},
  };
  for (const auto& w : words) {
    for (int page : {1, 50}) {
      if (page == 50 && w.query == vocabulary.rarer_word()) continue;
      const std::string label = "full text, " + w.label + ", page " + std::to_string(page);
      print_row(label.c_str(), engine_page(w.query, SearchMode::full_text, page),
                fts_page("\"" + w.query + "\"", page), xapian_page({w.query}, page));
    }
  }
  for (int page : {1, 50}) {
    const std::string label = "combined, commonest word, page " + std::to_string(page);
    print_row(label.c_str(), engine_page(vocabulary.commonest_word(), SearchMode::combined, page),
              std::nullopt, std::nullopt);
  }
  print_row("combined, water, page 1", engine_page("water", SearchMode::combined, 1), std::nullopt,
            std::nullopt);
  const std::string pair = "black " + vocabulary.english_text[1];
  print_row(("full text, two common words (" + pair + ")").c_str(),
            engine_page(pair, SearchMode::full_text, 1),
            fts_page("\"black\" AND \"" + vocabulary.english_text[1] + "\"", 1),
            xapian_page({"black", vocabulary.english_text[1]}, 1));

  finish(cache != nullptr, root);
  return 0;
}
