// Closing the profile before a Core installation, on the command-surface
// benchmark's cached profile (VORLANE_BENCH_CACHE; 1,000,000 articles by
// default, VORLANE_SEARCH_BENCH_ARTICLES sets another size): the engine
// opened as the program opens it, its package checks done and one search
// answered, held only by the library service slot; then the time of
// close_profile, from closing the slots to the profile taken again with its
// locks. Beside it, in the same run, plain SQLite: every database file of
// the same profile opened read-write with one query each, then the time of
// closing them all. VORLANE_CLOSE_PROFILE_BENCH_RUNS sets the rounds per
// side (10).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "command_surface_library.hpp"
#include "sampling.hpp"
#include "vorlane_desktop/app/shared_state.hpp"
#include "vorlane_desktop/core_update_runtime/close_profile.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_host/import_executor/unavailable_import_executor.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vorlane_bench::check;
using vorlane_desktop::core_update_runtime::CoreUpdateRuntime;
using vorlane_host::profile_upgrade::PreparedProfile;
using vorlane_model::error::Result;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The engine in the library slot as the start-up leaves it, settled: the
// package checks finished and the first search answered. The runtime needs
// no module manager to close the profile.
std::shared_ptr<CoreUpdateRuntime> open_as_the_program(const stdfs::path& profile,
                                                       const stdfs::path& recovery,
                                                       vorlane_desktop::app::SharedState& state) {
  std::shared_ptr<vorlane_host::Host> host = vorlane_bench::open_engine(
      profile, std::make_shared<vorlane_host::import_executor::UnavailableImportExecutor>());
  host->wait_for_package_checks();
  vorlane_model::import::CancelToken cancel;
  auto page = host->search(
      vorlane_bench::request("water", vorlane_model::search::SearchMode::combined), cancel);
  check(page.has_value() && !page->hits.empty(), "the first search");
  auto service = std::make_shared<vorlane_desktop::service::DesktopService>(host, host->library());
  state.put(std::make_shared<vorlane_desktop::service::DesktopServiceSlot>(std::move(service)));
  auto runtime = CoreUpdateRuntime::create(nullptr, host, {}, vorlane_bench::bench_capabilities(),
                                           profile, recovery);
  check(runtime.has_value(), "creating the Core update runtime");
  return *runtime;
}

double engine_round(const stdfs::path& profile, const stdfs::path& recovery) {
  vorlane_desktop::app::SharedState state;
  auto runtime = open_as_the_program(profile, recovery, state);
  vorlane_desktop::runtime::AsyncRuntime async(1, 1);
  std::promise<Result<PreparedProfile>> done;
  auto body = [&]() -> asio::awaitable<void> {
    done.set_value(co_await vorlane_desktop::core_update_runtime::close_profile(state, *runtime));
  };
  const auto start = Clock::now();
  async.spawn(body());
  auto closed = done.get_future().get();
  const double ms = ms_since(start);
  check(closed.has_value(), "closing the profile");
  return ms;
}

double plain_round(const stdfs::path& profile) {
  vorlane_storage::sqlite::OpenOptions writable;
  writable.create = false;
  std::vector<vorlane_storage::sqlite::Connection> open;
  for (const auto& item : stdfs::recursive_directory_iterator(profile)) {
    if (item.path().extension() != ".sqlite") continue;
    auto db = vorlane_storage::sqlite::Connection::open(stdfs::absolute(item.path()), writable);
    check(db.has_value(), "opening a database");
    check(db->query_int64("SELECT count(*) FROM sqlite_schema").has_value(), "a trivial query");
    open.push_back(std::move(*db));
  }
  const auto start = Clock::now();
  open.clear();
  return ms_since(start);
}

void print_row(const char* name, const std::vector<double>& values) {
  std::printf("| %s | %.1f | %.1f |\n", name, vorlane_bench::percentile(values, 0.5),
              vorlane_bench::percentile(values, 0.95));
}

}  // namespace

int main() {
  const std::size_t articles = vorlane_bench::total_articles();
  const int runs = vorlane_bench::rounds_from("VORLANE_CLOSE_PROFILE_BENCH_RUNS", 10);
  const auto profile = vorlane_bench::command_surface_library(articles) / "vorlane" / "profile";
  const auto recovery =
      stdfs::temp_directory_path() / ("vorlane-close-profile-" + std::to_string(::getpid()));
  std::vector<double> engine, plain;
  for (int run = 0; run < runs; ++run) {
    engine.push_back(engine_round(profile, recovery));
    plain.push_back(plain_round(profile));
  }
  stdfs::remove_all(recovery);
  std::printf("articles: %zu, %d rounds per side\n", articles, runs);
  std::printf("| closing the profile (ms) | p50 | p95 |\n|---|---|---|\n");
  print_row("close_profile: slots closed, engine ended, profile taken again", engine);
  print_row("plain SQLite: every database file of the profile closed", plain);
  std::printf("ratio close_profile / plain, p50: %.2fx, p95: %.2fx\n",
              vorlane_bench::percentile(engine, 0.5) / vorlane_bench::percentile(plain, 0.5),
              vorlane_bench::percentile(engine, 0.95) / vorlane_bench::percentile(plain, 0.95));
  return 0;
}
