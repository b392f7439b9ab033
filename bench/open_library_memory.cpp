// Peak memory of a process with the 10 dictionaries of the search
// benchmarks' library open (1,000,000 articles by default;
// VORLANE_SEARCH_BENCH_ARTICLES sets another size), beside plain SQLite
// opening the same database files in the same run.
//
// Each side runs in a fresh process of its own (this program started again
// with a side's name), so that neither building the library nor the other
// side counts: the engine opens the profile as the program does, searches
// every kind the search benchmarks measure (exact, prefix, one and two words
// of full text, combined, pages 1 to 50) and opens an article of every
// dictionary; plain SQLite opens the index and every package read-only and
// runs the nearest queries it has (a key look-up, a range scan, FTS5's
// `ORDER BY bm25 LIMIT 20` of the same words). The library is the
// command-surface benchmark's cached profile (VORLANE_BENCH_CACHE).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "command_surface_library.hpp"
#include "side_process.hpp"
#include "vorlane_search/morphology/loading.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace {

namespace stdfs = std::filesystem;
using vorlane_bench::check;
using vorlane_model::search::SearchMode;

// A line of the process's status in MB ("VmHWM": the peak resident set so
// far; "RssAnon", "RssFile": what is resident now, private and mapped
// from files).
double status_mb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':')
      return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return 0;
}

double peak_resident_mb() {
  return status_mb("VmHWM");
}

std::vector<std::string> full_text_queries(const vorlane_bench::Vocabulary& vocabulary) {
  return {"water", vocabulary.commonest_word(), vocabulary.rarer_word(),
          "black " + vocabulary.english_text[1]};
}

// Where the peak was reached, for the reader of the figures.
void step(const char* what) {
  std::fprintf(stderr, "engine peak after %s: %.1f MB\n", what, peak_resident_mb());
}

int run_engine(const stdfs::path& root) {
  const auto vocabulary = vorlane_bench::Vocabulary::make();
  auto host = vorlane_bench::open_engine(root / "vorlane" / "profile", nullptr);
  // Morphology loads in the background; a cursor taken while it loads
  // belongs to the results without it, so the pages wait for it here.
  vorlane_search::morphology::wait_until_morphology_loaded();
  step("opened, morphology loaded");
  vorlane_model::import::CancelToken cancel;
  auto pages = [&](const std::string& query, SearchMode mode, int count) {
    auto request = vorlane_bench::request(query, mode);
    std::vector<vorlane_model::search::SearchHit> first;
    for (int page = 0; page < count; ++page) {
      auto result = host->search(request, cancel);
      if (!result)
        std::fprintf(stderr, "%s page %d: %s %s\n", query.c_str(), page,
                     result.error().code.c_str(), result.error().message.c_str());
      check(result.has_value(), "search");
      if (page == 0) first = result->hits;
      if (!result->next_cursor) break;
      request.cursor = result->next_cursor;
    }
    return first;
  };
  for (std::size_t i = 0; i < 200; ++i)
    (void)pages(vocabulary.english_heads[i * 97], SearchMode::exact, 1);
  (void)pages("ca", SearchMode::prefix, 50);
  step("exact and prefix searched");
  for (const auto& query : full_text_queries(vocabulary)) {
    (void)pages(query, SearchMode::full_text, 50);
    (void)pages(query, SearchMode::combined, 50);
  }
  step("full text and combined searched");
  // Articles of every dictionary (both scripts), through the reader the
  // page uses.
  const auto library = host->library();
  for (const std::string query : {"water", "вода"}) {
    auto request = vorlane_bench::request(query, SearchMode::full_text);
    for (int page = 0; page < 3; ++page) {
      auto result = host->search(request, cancel);
      check(result.has_value(), "search");
      for (const auto& hit : result->hits) {
        auto article = library.open_entry(hit.entry);
        check(article.has_value(), "opening an article");
        library.release_article(article->lease_id);
      }
      if (!result->next_cursor) break;
      request.cursor = result->next_cursor;
    }
  }
  step("articles read");
  // The read connections map the index file, so part of the peak is the
  // file's own pages, which the kernel can drop at any time.
  std::fprintf(stderr, "engine resident now: %.1f MB private, %.1f MB mapped from files\n",
               status_mb("RssAnon"), status_mb("RssFile"));
  std::printf("%.1f\n", peak_resident_mb());
  return 0;
}

using vorlane_storage::sqlite::Connection;

void run_all(Connection& db, const char* sql, const std::vector<std::string>& arguments) {
  auto statement = db.prepare(sql);
  check(statement.has_value(), sql);
  for (const auto& argument : arguments) {
    statement->reset();
    check(statement->bind_all(argument).has_value(), "bind");
    while (statement->step().value_or(false)) {
    }
  }
}

int run_plain(const stdfs::path& root) {
  const auto vocabulary = vorlane_bench::Vocabulary::make();
  std::vector<Connection> packages;
  std::optional<Connection> index;
  vorlane_storage::sqlite::OpenOptions read_only;
  read_only.read_only = true;
  read_only.create = false;
  for (const auto& item : stdfs::recursive_directory_iterator(root / "vorlane" / "profile")) {
    const auto name = item.path().filename().string();
    if (name != "search.sqlite" && name != "content.sqlite") continue;
    auto db = Connection::open(stdfs::absolute(item.path()), read_only);
    check(db.has_value(), "opening a database read-only");
    if (name == "search.sqlite") {
      index.emplace(std::move(*db));
    } else {
      packages.push_back(std::move(*db));
    }
  }
  check(index.has_value() && packages.size() >= vorlane_bench::kDictionaries,
        "finding the databases");
  std::vector<std::string> heads;
  for (std::size_t i = 0; i < 200; ++i) heads.push_back(vocabulary.english_heads[i * 97]);
  run_all(*index, "SELECT doc_id FROM headwords WHERE form=?1", heads);
  run_all(*index, "SELECT form,doc_id FROM headwords WHERE form>=?1 AND form<'cb' LIMIT 1000",
          {"ca"});
  std::vector<std::string> matches;
  for (const auto& query : full_text_queries(vocabulary)) {
    std::string match;
    for (std::size_t at = 0; at <= query.size();) {
      const std::size_t space = std::min(query.find(' ', at), query.size());
      match += (match.empty() ? "\"" : " AND \"") + query.substr(at, space - at) + "\"";
      at = space + 1;
    }
    matches.push_back(match);
  }
  run_all(*index,
          "SELECT rowid FROM fulltext WHERE fulltext MATCH ?1 ORDER BY bm25(fulltext) LIMIT 20 "
          "OFFSET 980",
          matches);
  for (auto& db : packages)
    run_all(db, "SELECT data FROM entries WHERE entry_id>=?1 LIMIT 20", {""});
  std::printf("%.1f\n", peak_resident_mb());
  return 0;
}

// Starts this program again on one side and reads the peak it prints.
double side(const char* self, const char* name, const stdfs::path& root) {
  return std::stod(vorlane_bench::run_side(self, name, root));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "engine") return run_engine(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "plain") return run_plain(argv[2]);
  const std::size_t articles = vorlane_bench::total_articles();
  const auto root = vorlane_bench::command_surface_library(articles);
  std::printf("articles: %zu, 10 dictionaries open\n", articles);
  std::printf("| peak resident memory (MB) | run 1 | run 2 | run 3 |\n|---|---|---|---|\n");
  std::vector<double> engine, plain;
  for (int run = 0; run < 3; ++run) {
    engine.push_back(side(argv[0], "engine", root));
    plain.push_back(side(argv[0], "plain", root));
  }
  std::printf("| engine | %.1f | %.1f | %.1f |\n", engine[0], engine[1], engine[2]);
  std::printf("| plain SQLite, same files | %.1f | %.1f | %.1f |\n", plain[0], plain[1], plain[2]);
  std::printf("ratio of the largest: %.2fx\n", *std::max_element(engine.begin(), engine.end()) /
                                                   *std::max_element(plain.begin(), plain.end()));
  return 0;
}
