// The command surface's own cost: a search answered through the program
// (page -> bridge -> dispatcher -> desktop library service -> engine -> back
// to the page) beside the service's own time (`t_service_ms`) and the
// engine's search called directly, on the same library in the same run: the
// search benchmarks' synthetic articles, 1,000,000 by default
// (VORLANE_SEARCH_BENCH_ARTICLES sets another size), imported once into a
// cached profile (VORLANE_BENCH_CACHE, else the system's temporary folder).
// Also the start-up to the first command answered (beside the engine's own
// opening) and the round trip of `host_info`. The surface should add under
// 1 ms to a search. Needs Xvfb and WebKitWebDriver.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "command_surface_library.hpp"
#include "vorlane_desktop_testing/page_call.hpp"
#include "vorlane_desktop_testing/webdriver.hpp"
#include "vorlane_desktop_testing/xvfb_display.hpp"
#include "vorlane_host/import_executor/unavailable_import_executor.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// Direct searches; the page makes a quarter as many samples of 20 calls.
constexpr int kRoundTrips = 200;

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

vorlane_model::search::SearchRequest bench_search(int i) {
  auto request = vorlane_bench::request("water", vorlane_model::search::SearchMode::exact);
  request.request_id = "direct-" + std::to_string(i);
  return request;
}

struct DirectFigures {
  double open_ms = 0;  // the engine's opening: the plain part of a start-up
  std::vector<double> searches;
};

// The engine's own times, no command surface around it.
DirectFigures direct_figures(const std::filesystem::path& root) {
  DirectFigures figures;
  const auto opening = Clock::now();
  auto host = vorlane_bench::open_engine(
      root / "vorlane" / "profile",
      std::make_shared<vorlane_host::import_executor::UnavailableImportExecutor>());
  figures.open_ms = std::chrono::duration<double, std::milli>(Clock::now() - opening).count();
  vorlane_model::import::CancelToken cancel;
  for (int i = 0; i < kRoundTrips; ++i) {
    const auto start = Clock::now();
    auto page = host->search(bench_search(i), cancel);
    figures.searches.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    vorlane_bench::check(page.has_value() && !page->hits.empty(), "a direct search");
  }
  return figures;
}

namespace json = vorlane_model::json;
namespace testing = vorlane_desktop::testing;

// The value the page's async `body` answered.
json::Value run_async(testing::WebDriverSession& session, const std::string& body,
                      const json::Value& arguments = json::Value::array()) {
  auto result = testing::call_in_page(session, body, arguments);
  vorlane_bench::check(result.has_value() && (*result)["ok"] == true, "a script in the page");
  return (*result)["value"];
}

std::vector<double> numbers(const json::Value& list) {
  std::vector<double> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list[i].get<double>());
  return out;
}

// The page times the calls itself, so WebDriver's own traffic is not
// counted. WebKit rounds performance.now() to whole milliseconds, so one
// sample is the mean of kCallsPerSample calls made one after the other.
constexpr int kCallsPerSample = 20;
constexpr const char* kHostInfoLoop =
    "const samples = [];"
    "for (let s = 0; s < arguments[0]; ++s) {"
    "  const start = performance.now();"
    "  for (let i = 0; i < arguments[1]; ++i)"
    "    await ipc.invoke('host_info', { request: { api_version: 1, data: null } });"
    "  samples.push((performance.now() - start) / arguments[1]);"
    "}"
    "return samples;";
constexpr const char* kSearchLoop =
    "const trips = [], service = [];"
    "for (let s = 0; s < arguments[0]; ++s) {"
    "  const start = performance.now();"
    "  for (let i = 0; i < arguments[1]; ++i) {"
    "    const request = { api_version: 1, request_id: 'bench-' + arguments[2] + '-' + s + '-' + i,"
    "      query: 'water', mode: 'exact', scope: { type: 'all' }, limit: 20 };"
    "    const reply = await ipc.invoke('search_entries', { request });"
    "    service.push(reply.t_service_ms);"
    "  }"
    "  trips.push((performance.now() - start) / arguments[1]);"
    "}"
    "return { trips, service };";

struct PageFigures {
  double startup_ms = 0;
  std::vector<double> host_info, search, service;
};

// The program started by WebKitWebDriver on `data_home`, up to its first
// answered command; the time in `startup_ms`.
struct RunningProgram {
  std::optional<testing::XvfbDisplay> display;
  std::optional<testing::WebDriverProcess> driver;
  std::optional<testing::WebDriverSession> session;
  double startup_ms = 0;
};

void start_program(RunningProgram& program, const std::filesystem::path& data_home) {
  auto display = testing::XvfbDisplay::start();
  vorlane_bench::check(display.has_value(), "starting Xvfb");
  program.display.emplace(std::move(*display));
  auto driver = testing::WebDriverProcess::start(program.display->name(),
                                                 {"XDG_DATA_HOME=" + data_home.string()});
  vorlane_bench::check(driver.has_value(), "starting WebKitWebDriver");
  program.driver.emplace(std::move(*driver));
  const auto start = Clock::now();
  auto session = testing::WebDriverSession::open(*program.driver, VORLANE_TEST_PROGRAM);
  vorlane_bench::check(session.has_value(), "starting the program");
  program.session.emplace(std::move(*session));
  run_async(*program.session,
            "return await ipc.invoke('host_info', { request: { api_version: 1, data: null } });");
  program.startup_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The same start on a new, empty profile: the shell's own share.
double empty_profile_startup_ms() {
  const auto data_home = std::filesystem::temp_directory_path() /
                         ("vorlane-surface-empty-" + std::to_string(::getpid()));
  std::filesystem::remove_all(data_home);
  std::filesystem::create_directories(data_home);
  double startup_ms = 0;
  {
    RunningProgram program;
    start_program(program, data_home);
    startup_ms = program.startup_ms;
  }
  std::filesystem::remove_all(data_home);
  return startup_ms;
}

PageFigures page_figures(const std::filesystem::path& root) {
  RunningProgram program;
  start_program(program, root);
  auto& session = program.session;
  PageFigures figures;
  figures.startup_ms = program.startup_ms;
  // Warm the caches of both sides before anything is timed.
  run_async(*session, kSearchLoop, json::Value::array({2, kCallsPerSample, "warm"}));
  const int samples = kRoundTrips / 4;
  figures.host_info =
      numbers(run_async(*session, kHostInfoLoop, json::Value::array({samples, kCallsPerSample})));
  auto searched =
      run_async(*session, kSearchLoop, json::Value::array({samples, kCallsPerSample, "timed"}));
  figures.search = numbers(searched["trips"]);
  figures.service = numbers(searched["service"]);
  return figures;
}

void set_figures(benchmark::State& state, const std::string& name,
                 const std::vector<double>& values) {
  state.counters[name + "_p50_ms"] = percentile(values, 0.5);
  state.counters[name + "_p95_ms"] = percentile(values, 0.95);
}

void BM_CommandSurface(benchmark::State& state) {
  for (const char* program : {"Xvfb", "WebKitWebDriver"}) {
    if (testing::program_available(program)) continue;
    state.SkipWithError("Xvfb and WebKitWebDriver are needed");
    return;
  }
  const auto articles = vorlane_bench::total_articles();
  const auto root = vorlane_bench::command_surface_library(articles);
  DirectFigures direct;
  PageFigures page;
  double empty_startup_ms = 0;
  for (auto _ : state) {
    empty_startup_ms = empty_profile_startup_ms();
    // One after the other: the program holds the profile's locks while it runs.
    direct = direct_figures(root);
    page = page_figures(root);
  }
  state.counters["articles"] = static_cast<double>(articles);
  state.counters["startup_to_first_answer_ms"] = page.startup_ms;
  state.counters["engine_open_ms"] = direct.open_ms;
  state.counters["startup_empty_profile_ms"] = empty_startup_ms;
  set_figures(state, "host_info_trip", page.host_info);
  set_figures(state, "search_trip", page.search);
  set_figures(state, "search_t_service", page.service);
  set_figures(state, "search_direct", direct.searches);
  state.counters["trip_over_direct_p50"] =
      percentile(page.search, 0.5) / percentile(direct.searches, 0.5);
  state.counters["surface_added_p50_ms"] =
      percentile(page.search, 0.5) - percentile(page.service, 0.5);
}
BENCHMARK(BM_CommandSurface)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
