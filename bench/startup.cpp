// Start-up on the command-surface benchmark's cached profile (VORLANE_BENCH_CACHE;
// 1,000,000 articles by default, VORLANE_SEARCH_BENCH_ARTICLES sets another
// size): from the start of a fresh process to the engine open and to its
// first search answered, beside plain SQLite opening the same database files
// (the catalog, the user settings, both search files and every package) and
// running a trivial query on each, in the same run. With Xvfb and
// WebKitWebDriver present, also the program's own start, from its launch to
// the window's first search answered. VORLANE_STARTUP_BENCH_RUNS sets the
// number of runs per side (10).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_surface_library.hpp"
#include "side_process.hpp"
#include "vorlane_desktop_testing/page_call.hpp"
#include "vorlane_desktop_testing/webdriver.hpp"
#include "vorlane_desktop_testing/xvfb_display.hpp"
#include "vorlane_host/import_executor/unavailable_import_executor.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vorlane_bench::check;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// The engine as the program opens it, then the search a user's first key
// press makes; prints the two times.
int run_engine(const stdfs::path& root) {
  const auto start = Clock::now();
  auto host = vorlane_bench::open_engine(
      root / "vorlane" / "profile",
      std::make_shared<vorlane_host::import_executor::UnavailableImportExecutor>());
  const double open_ms = ms_since(start);
  vorlane_model::import::CancelToken cancel;
  auto page = host->search(
      vorlane_bench::request("water", vorlane_model::search::SearchMode::combined), cancel);
  check(page.has_value() && !page->hits.empty(), "the first search");
  const double first_ms = ms_since(start);
  // Closed at once, while the job worker hashes a package: the checks are
  // cancelled, not waited for.
  const auto closing = Clock::now();
  host.reset();
  std::printf("%.3f %.3f %.3f\n", open_ms, first_ms, ms_since(closing));
  return 0;
}

// The same opening, then searches one after the other until the job
// worker has finished the package checks that the opening left to it;
// prints when they were done and the slowest of those searches.
int run_checks(const stdfs::path& root) {
  const auto start = Clock::now();
  auto host = vorlane_bench::open_engine(
      root / "vorlane" / "profile",
      std::make_shared<vorlane_host::import_executor::UnavailableImportExecutor>());
  std::atomic<bool> done{false};
  std::jthread waiter([&] {
    host->wait_for_package_checks();
    done = true;
  });
  vorlane_model::import::CancelToken cancel;
  // The article of the last hit, most likely of a package the worker has
  // not come to: its reader runs that check itself.
  auto first = host->search(
      vorlane_bench::request("water", vorlane_model::search::SearchMode::combined), cancel);
  check(first.has_value() && !first->hits.empty(), "the first search");
  const auto opening = Clock::now();
  auto article = host->library().open_entry(first->hits.back().entry);
  check(article.has_value(), "opening an article");
  const double article_ms = ms_since(opening);
  double slowest = 0;
  while (!done) {
    const auto asked = Clock::now();
    auto page = host->search(
        vorlane_bench::request("water", vorlane_model::search::SearchMode::combined), cancel);
    check(page.has_value() && !page->hits.empty(), "a search during the checks");
    slowest = std::max(slowest, ms_since(asked));
  }
  waiter.join();
  std::printf("%.3f %.3f %.3f\n", ms_since(start), slowest, article_ms);
  return 0;
}

// Every SQLite file the engine opens, each opened read-only with one
// trivial query; the index also answers the first search's headword
// look-up.
int run_plain(const stdfs::path& root) {
  const auto start = Clock::now();
  vorlane_storage::sqlite::OpenOptions read_only;
  read_only.read_only = true;
  read_only.create = false;
  std::vector<vorlane_storage::sqlite::Connection> open;
  for (const auto& item : stdfs::recursive_directory_iterator(root / "vorlane" / "profile")) {
    if (item.path().extension() != ".sqlite") continue;
    auto db = vorlane_storage::sqlite::Connection::open(stdfs::absolute(item.path()), read_only);
    check(db.has_value(), "opening a database read-only");
    check(db->query_int64("SELECT count(*) FROM sqlite_schema").has_value(), "a trivial query");
    open.push_back(std::move(*db));
  }
  const double open_ms = ms_since(start);
  for (auto& db : open) {
    auto statement = db.prepare("SELECT doc_id FROM headwords WHERE form='water'");
    if (!statement) continue;  // not the index
    check(statement->step().value_or(false), "the headword look-up");
  }
  std::printf("%.3f %.3f\n", open_ms, ms_since(start));
  return 0;
}

// Starts this program again on one side and reads the times it prints.
std::vector<double> side(const char* self, const char* name, const stdfs::path& root) {
  std::istringstream numbers(vorlane_bench::run_side(self, name, root));
  std::vector<double> times;
  for (double time = 0; numbers >> time;) times.push_back(time);
  check(!times.empty(), "reading a side's times");
  return times;
}

namespace testing = vorlane_desktop::testing;

// The program launched by WebKitWebDriver on the profile, up to the
// window's first search answered; none without Xvfb or WebKitWebDriver.
std::optional<double> window_first_search_ms(const stdfs::path& root) {
  for (const char* program : {"Xvfb", "WebKitWebDriver"})
    if (!testing::program_available(program)) return std::nullopt;
  auto display = testing::XvfbDisplay::start();
  check(display.has_value(), "starting Xvfb");
  auto driver =
      testing::WebDriverProcess::start(display->name(), {"XDG_DATA_HOME=" + root.string()});
  check(driver.has_value(), "starting WebKitWebDriver");
  const auto start = Clock::now();
  auto session = testing::WebDriverSession::open(*driver, VORLANE_TEST_PROGRAM);
  check(session.has_value(), "starting the program");
  // The page asks until the library answers: while the engine opens, the
  // library's commands are refused as closed.
  auto reply = testing::call_in_page(
      *session,
      "for (;;) {"
      "  try {"
      "    return await ipc.invoke('search_entries', { request: { api_version: 1,"
      "      request_id: 'first', query: 'water', mode: 'combined', scope: { type: 'all' },"
      "      limit: 20 } });"
      "  } catch (e) { await new Promise(r => setTimeout(r, 5)); }"
      "}");
  check(reply.has_value() && (*reply)["ok"] == true, "the window's first search");
  return ms_since(start);
}

int runs() {
  const char* given = std::getenv("VORLANE_STARTUP_BENCH_RUNS");
  return given != nullptr ? std::max(1, std::stoi(given)) : 10;
}

void print_row(const char* name, const std::vector<double>& values) {
  std::printf("| %s | %.1f | %.1f |\n", name, percentile(values, 0.5), percentile(values, 0.95));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "engine") return run_engine(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "plain") return run_plain(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "checks") return run_checks(argv[2]);
  const std::size_t articles = vorlane_bench::total_articles();
  const auto root = vorlane_bench::command_surface_library(articles);
  std::vector<double> engine_open, engine_first, engine_close, plain_open, plain_first, window;
  // One warm-up of each side, so that every timed run finds the files in the
  // page cache alike.
  (void)side(argv[0], "engine", root);
  (void)side(argv[0], "plain", root);
  for (int run = 0; run < runs(); ++run) {
    const auto engine = side(argv[0], "engine", root);
    engine_open.push_back(engine.at(0));
    engine_first.push_back(engine.at(1));
    engine_close.push_back(engine.at(2));
    const auto plain = side(argv[0], "plain", root);
    plain_open.push_back(plain.at(0));
    plain_first.push_back(plain.at(1));
  }
  // The same launch on an empty profile: the shell's and the page's own
  // share.
  const auto empty =
      stdfs::temp_directory_path() / ("vorlane-startup-empty-" + std::to_string(::getpid()));
  std::vector<double> empty_window;
  for (int run = 0; run < std::min(runs(), 5); ++run) {
    auto figure = window_first_search_ms(root);
    if (!figure) break;
    window.push_back(*figure);
    stdfs::remove_all(empty);
    stdfs::create_directories(empty);
    empty_window.push_back(window_first_search_ms(empty).value_or(0));
  }
  stdfs::remove_all(empty);
  std::printf("articles: %zu, %d runs per side\n", articles, runs());
  std::printf("| start-up (ms) | p50 | p95 |\n|---|---|---|\n");
  print_row("engine opened", engine_open);
  print_row("engine's first search answered", engine_first);
  print_row("engine closed right after (package checks running)", engine_close);
  print_row("plain SQLite: every file opened, one query each", plain_open);
  print_row("plain SQLite: and the headword look-up", plain_first);
  if (!window.empty()) {
    print_row("program launched to the window's first search", window);
    print_row("the same on an empty profile", empty_window);
  }
  const auto checks = side(argv[0], "checks", root);
  std::printf(
      "package checks done %.0f ms after the start; slowest search meanwhile %.1f ms; "
      "first article opened in %.1f ms\n",
      checks.at(0), checks.at(1), checks.at(2));
  std::printf("ratio first search / plain, p50: %.2fx, p95: %.2fx\n",
              percentile(engine_first, 0.5) / percentile(plain_first, 0.5),
              percentile(engine_first, 0.95) / percentile(plain_first, 0.95));
  return 0;
}
