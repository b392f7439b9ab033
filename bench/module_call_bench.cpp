// module_call beside the page's own commands: "host_info" and
// "search_entries" sent through the command dispatcher as a panel's host
// call and as the page's command of the same name, interleaved, on the
// command-surface benchmark's profile (VORLANE_SEARCH_BENCH_ARTICLES
// articles, 1,000,000 by default, built once into VORLANE_BENCH_CACHE).
// Reports p50 and p95 of each side, their ratio and what module_call adds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "command_surface_library.hpp"
#include "side_by_side.hpp"
#include "vorlane_desktop/app/framework.hpp"
#include "vorlane_desktop/app/shared_state.hpp"
#include "vorlane_desktop/commands/library_access.hpp"
#include "vorlane_desktop/commands/library_commands.hpp"
#include "vorlane_desktop/commands/module_placeholder_commands.hpp"
#include "vorlane_desktop/commands/shell_commands.hpp"
#include "vorlane_desktop/dispatch/dispatcher.hpp"
#include "vorlane_desktop/module_assets/module_asset_server.hpp"
#include "vorlane_desktop/module_commands/module_ui_state.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_module_runtime_testing/worker_module_root.hpp"

namespace {

namespace desktop = vorlane_desktop;
using vorlane_bench::check;

// No window: the two commands timed open none.
class NoWindow final : public desktop::app::Framework {
 public:
  // Both folders resolve to the system's temporary directory, so code that asks for one gets an
  // existing path without a packaged application around it.
  vorlane_model::error::Result<std::filesystem::path> app_data_folder() const override {
    return std::filesystem::temp_directory_path();
  }
  vorlane_model::error::Result<std::filesystem::path> resource_folder() const override {
    return std::filesystem::temp_directory_path();
  }
  // Events, messages and exit requests are dropped, and the pickers below return nothing chosen. A
  // timed command reports back through its responder, not through this class.
  void emit(std::string_view, std::string) override {}
  std::vector<std::filesystem::path> pick_files(
      std::string_view, const std::vector<desktop::app::FileFilter>&) override {
    return {};
  }
  std::optional<std::filesystem::path> pick_folder(std::string_view) override {
    return std::nullopt;
  }
  void show_message(desktop::app::MessageLevel, std::string_view, std::string_view) override {}
  void request_exit(int) override {}
};

// The program's command surface on the bench profile, with one ready panel
// that may read the library.
struct Surface {
  // Order matters: members are destroyed in reverse, so the dispatcher goes before the bodies,
  // runtime, window and state it was built from, and the module root outlives the `ui` member that
  // uses its manager.
  std::shared_ptr<vorlane_host::Host> engine;
  std::shared_ptr<desktop::service::DesktopService> library;
  vorlane_module_runtime_testing::WorkerModuleRoot modules;
  std::shared_ptr<desktop::module_service::ModuleUiService> ui;
  std::string session;
  desktop::app::SharedState state;
  NoWindow window;
  desktop::runtime::AsyncRuntime runtime;
  desktop::dispatch::BodyTable bodies;
  std::unique_ptr<desktop::dispatch::Dispatcher> dispatcher;

  // Builds from the bottom up: the engine, the library service on it, the panel, then the
  // dispatcher. `root` is the folder that holds the prepared profile under vorlane/profile.
  explicit Surface(const std::filesystem::path& root) {
    // The program's engine always has an importer; host_info asks it for
    // its binding.
    static const auto vocabulary = vorlane_bench::Vocabulary::make();
    engine =
        vorlane_bench::open_engine(root / "vorlane" / "profile",
                                   std::make_shared<vorlane_bench::LibraryImporter>(vocabulary, 1));
    library = std::make_shared<desktop::service::DesktopService>(engine, engine->library());
    state.put(std::make_shared<desktop::service::DesktopServiceSlot>(library));
    auto access = std::make_shared<desktop::commands::LibraryAccess>();
    // The closure keeps its own shared pointer, so the engine lives as long as the access object
    // does, and each call hands out the same engine.
    access->engine = [engine = engine]() -> vorlane_model::error::Result<decltype(engine)> {
      return engine;
    };
    state.put(access);
    // Has to run after `library` is set, which the UI service takes, and before the slot below,
    // which receives the value of `ui`. Run later, the slot would be given a null pointer.
    open_panel();
    state.put(std::shared_ptr<desktop::module_commands::ModuleUiState>(
        new desktop::module_commands::ModuleUiState{
            desktop::service_slot::ServiceSlot<decltype(ui)>(ui)}));
    // The table is filled before the dispatcher is constructed from it, so the commands are there
    // whether it copies the table or refers to it.
    desktop::commands::add_library_commands(bodies);
    desktop::commands::add_shell_commands(bodies);
    desktop::commands::add_module_placeholder_commands(bodies);
    dispatcher = std::make_unique<desktop::dispatch::Dispatcher>(
        bodies, desktop::dispatch::CommandContext{state, window, runtime});
  }
  ~Surface() { ui.reset(); }

  // Installs, activates and opens the panel, then reports it ready. Each step needs the result of
  // the one before, and the session kept here is what host_call puts into its requests.
  void open_panel() {
    vorlane_module_runtime_testing::WorkerPackage panel{.module_id = "org.bench.panel", .ui = true};
    panel.permissions = {"library.read"};
    auto ref = modules.install(panel);
    check(ref.has_value(), "installing the panel");
    check(modules.activate({*ref}).has_value(), "activating the panel");
    auto assets = desktop::module_assets::ModuleAssetServer::start();
    check(assets.has_value(), "starting the asset server");
    ui = std::make_shared<desktop::module_service::ModuleUiService>(
        modules.manager(), library,
        std::shared_ptr<desktop::module_assets::ModuleAssetServer>(std::move(*assets)),
        "http://127.0.0.1:9/");
    auto grant = ui->open_ui(*ref, false, nullptr);
    check(grant.has_value(), "opening the panel");
    session = grant->session;
    check(ui->ready(session, "org.bench.panel", "1.0.0", nullptr).has_value(), "panel ready");
  }

  // One command through the dispatcher, waited for; false when it failed.
  bool send(const std::string& command, const std::string& arguments) {
    // The responder holds this local promise by reference, which works because get() below blocks
    // until the answer has arrived. A promise takes one value, so a second answer to the same
    // command would throw.
    std::promise<desktop::dispatch::CommandAnswer> answered;
    auto answer = answered.get_future();
    desktop::dispatch::Responder responder(
        [&answered](desktop::dispatch::CommandAnswer a) { answered.set_value(std::move(a)); });
    // A command that was not taken counts as failed at once; waiting for its answer could block
    // forever.
    if (!dispatcher->handle({command, arguments, "main", responder})) return false;
    return answer.get().resolved;
  }
  // Both arguments are pasted in unescaped: `method` must be plain text and `args` complete JSON.
  // With "host_info" and "null" the data ends in "method":"host_info","args":null and the three
  // braces close data, request and the outer object. The call_id can stay "1" because send waits
  // for one call before the next starts.
  bool host_call(const std::string& method, const std::string& args) {
    return send("module_call", R"({"request":{"api_version":1,"data":{"session":")" + session +
                                   R"(","call_id":"1","method":")" + method + R"(","args":)" +
                                   args + "}}}");
  }
};

// Shared by both sides of the search case, so they ask for the same first page of 20 exact
// matches.
const std::string kSearchRequest =
    R"({"api_version":1,"request_id":"bench","query":"water","mode":"exact",)"
    R"("scope":{"type":"all"},"limit":20,"cursor":null,"group_headwords":false,)"
    R"("headword_group":null,"search_assist":{"morphology":false,"typo_suggestions":false}})";

// Built on first use and then shared by both cases. They call it before their loops, which keeps
// the costly set-up out of the samples.
Surface& surface() {
  static Surface built(vorlane_bench::command_surface_library(vorlane_bench::total_articles()));
  return built;
}

// Ours first in each pair; the page's command is the baseline ("direct_").
template <class Ours, class Direct>
void module_call_versus(benchmark::State& state, Ours ours, Direct direct) {
  std::vector<double> module_call;
  std::vector<double> page;
  bool ours_failed = false;
  bool direct_failed = false;
  for (auto _ : state) {
    // The call stands left of `||` so that it is made in each round. With the flag first, one
    // failure would short-circuit the later calls and the samples would time nothing.
    vorlane_bench::timed(module_call, [&] { ours_failed = !ours() || ours_failed; });
    vorlane_bench::timed(page, [&] { direct_failed = !direct() || direct_failed; });
  }
  if (ours_failed) state.SkipWithError("module_call failed");
  if (direct_failed) state.SkipWithError("the page's command failed");
  const double ours_p50 = vorlane_bench::report(state, module_call, "");
  const double direct_p50 = vorlane_bench::report(state, page, "direct_");
  // With medians of 3 ms and 2 ms, the ratio is 1.5 and the added time 1 ms.
  state.counters["ratio_p50"] = ours_p50 / direct_p50;
  state.counters["added_p50_ms"] = ours_p50 - direct_p50;
  state.counters["articles"] = static_cast<double>(vorlane_bench::total_articles());
}

void BM_ModuleCallHostInfo(benchmark::State& state) {
  auto& s = surface();
  module_call_versus(
      state, [&] { return s.host_call("host_info", "null"); },
      [&] { return s.send("host_info", R"({"request":{"api_version":1,"data":null}})"); });
}
// Real time is needed because the calling thread sleeps while it waits for an answer, which CPU
// time would miss. An iteration covers one call of each side, so the per-side figures are in the
// counters.
BENCHMARK(BM_ModuleCallHostInfo)->Iterations(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ModuleCallSearchEntries(benchmark::State& state) {
  auto& s = surface();
  // The page's whole argument object becomes `args` of the host call. Both strings are built
  // inside the timed call, so the added time includes wrapping the request in the longer envelope.
  module_call_versus(
      state, [&] { return s.host_call("search_entries", R"({"request":)" + kSearchRequest + "}"); },
      [&] { return s.send("search_entries", R"({"request":)" + kSearchRequest + "}"); });
}
// Gives 500 samples a side, about 25 of them above the p95, against 100 in the host_info case.
BENCHMARK(BM_ModuleCallSearchEntries)
    ->Iterations(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
