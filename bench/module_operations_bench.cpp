// The module list of the page's module manager beside what it is built
// from: `list_modules` (the managed list's first page, which rebuilds the
// whole list and runs one resolver per active module with an update) on a
// module root with 250 stored versions, 20 of them active, and a stored
// catalog of 4,096 entries that offers each active module a newer version;
// beside it the registry snapshot and the catalog read alone. Reports p50,
// p95 and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scripted_import_executor.hpp"
#include "side_by_side.hpp"
#include "vorlane_desktop/module_assets/module_asset_server.hpp"
#include "vorlane_desktop/module_operation_commands/module_page_request.hpp"
#include "vorlane_desktop/module_operations/module_operations.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_module_runtime_testing/worker_module_root.hpp"
#include "vorlane_modules/trust/domain_tag.hpp"
#include "vorlane_modules_testing/test_keys.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace {

namespace desktop = vorlane_desktop;
namespace json = vorlane_model::json;
using vorlane_module_runtime_testing::WorkerPackage;

constexpr int kActive = 20;
constexpr int kStoredVersions = 250;
constexpr int kCatalogEntries = 4096;

void check(bool passed, const char* what) {
  if (passed) return;
  std::fprintf(stderr, "module_operations_bench: %s failed\n", what);
  std::exit(1);
}

std::string module_id(int index) {
  char text[32];
  std::snprintf(text, sizeof text, "org.bench.m%03d", index);
  return text;
}

// A catalog entry of `id` at `version`, its manifest the stored one with
// that id and version, and an archive no one fetches.
json::Value entry(json::Value manifest, const std::string& id, const std::string& version,
                  int serial) {
  manifest["module_id"] = id;
  manifest["version"] = version;
  char hash[65];
  std::snprintf(hash, sizeof hash, "%064x", serial);
  return {{"module_ref",
           {{"id", id}, {"version", version}, {"target", "any"}, {"archive_sha256", hash}}},
          {"manifest", manifest},
          {"archive_bytes", 4096},
          {"url", "https://modules.example.org/" + id + "-" + version + ".vlmod"}};
}

// The engine, the UI host and the module operations over a filled root.
struct Root {
  vorlane_testing::TestFolder folder;
  vorlane_module_runtime_testing::WorkerModuleRoot modules;
  std::shared_ptr<vorlane_host::Host> engine;
  std::shared_ptr<desktop::module_service::ModuleUiService> ui;
  std::shared_ptr<desktop::module_operations::ModuleOperations> operations;

  Root() {
    std::filesystem::create_directories(folder.path() / "profile");
    auto host = vorlane_host::Host::open_prepared(
        vorlane_host::ProfileHandle{folder.path() / "profile", {}, {}}, true,
        std::make_shared<vorlane_host::testing::ScriptedImportExecutor>());
    check(host.has_value(), "opening the engine");
    engine = std::make_shared<vorlane_host::Host>(std::move(*host));
    auto library = std::make_shared<desktop::service::DesktopService>(engine, engine->library());
    const json::Value manifest = fill();
    store_catalog(manifest);
    auto assets = desktop::module_assets::ModuleAssetServer::start();
    check(assets.has_value(), "starting the asset server");
    ui = std::make_shared<desktop::module_service::ModuleUiService>(
        modules.manager(), library,
        std::shared_ptr<desktop::module_assets::ModuleAssetServer>(std::move(*assets)),
        "http://127.0.0.1:9/");
    operations = std::make_shared<desktop::module_operations::ModuleOperations>(ui);
  }
  ~Root() {
    operations.reset();
    ui.reset();
  }

  // 250 stored versions over 20 modules, the first of each active; answers
  // one stored manifest for the catalog's entries.
  json::Value fill() {
    std::vector<vorlane_module_contracts::manifest::ModuleRef> active;
    for (int i = 0; i < kStoredVersions; ++i) {
      WorkerPackage package{.module_id = module_id(i % kActive), .ui = true};
      package.version = "1.0." + std::to_string(i / kActive);
      package.provides = {};
      auto ref = modules.install(package);
      check(ref.has_value(), "installing a version");
      if (i < kActive) active.push_back(*ref);
    }
    check(modules.activate(active).has_value(), "activating the modules");
    std::ostringstream text;
    text << std::ifstream(modules.version_folder(active.front()) / "module.json").rdbuf();
    auto manifest = json::parse_value(text.str());
    check(manifest.has_value(), "reading a stored manifest");
    return *manifest;
  }

  // 2.0.0 of each active module, the rest versions of modules not stored.
  void store_catalog(const json::Value& manifest) {
    json::Value entries = json::Value::array();
    for (int i = 0; i < kCatalogEntries; ++i) {
      if (i < kActive) {
        entries.push_back(entry(manifest, module_id(i), "2.0.0", i));
      } else {
        entries.push_back(
            entry(manifest, module_id(kActive + i % 400), "3.0." + std::to_string(i / 400), i));
      }
    }
    const std::string catalog = json::Value{{"revision", 1}, {"entries", entries}}.dump();
    const auto signature = vorlane_modules_testing::release_key().signature_file(
        "release", vorlane_modules::trust::kCatalogTag, catalog);
    check(modules.manager()->accept_catalog(catalog, signature).has_value(), "storing the catalog");
  }
};

Root& root() {
  static Root built;
  return built;
}

void BM_ListModulesBesideItsReads(benchmark::State& state) {
  auto& built = root();
  desktop::module_operations::ModulePageRequest request;
  request.include = desktop::module_operations::ModuleListKind::managed;
  auto first = built.operations->list(request);
  check(first.has_value(), "listing the modules");
  check(first->items.size() == kActive && first->updates_available, "the list's updates");
  const auto& manager = *built.modules.manager();
  vorlane_bench::versus(
      state,
      [&] {
        auto page = built.operations->list(request);
        benchmark::DoNotOptimize(page);
      },
      [&] {
        auto snapshot = manager.snapshot();
        auto catalog = manager.catalog();
        benchmark::DoNotOptimize(snapshot);
        benchmark::DoNotOptimize(catalog);
      },
      "reads_");
}
BENCHMARK(BM_ListModulesBesideItsReads)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
