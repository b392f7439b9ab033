#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/compatibility/core_target.hpp"
#include "vorlane_module_runtime/export/bound_exporter.hpp"
#include "vorlane_module_runtime/probe/worker_probe.hpp"
#include "vorlane_module_runtime_testing/test_worker_module.hpp"
#include "vorlane_modules_testing/package_writer.hpp"
#include "vorlane_modules_testing/test_keys.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_module_runtime::export_ {
namespace {

using vorlane_module_contracts::export_::ExportGrantV1;
using vorlane_module_contracts::manifest::ModuleManifestV1;
using vorlane_module_contracts::wire::NativePathV1;
using vorlane_modules::installer::ModuleManager;

std::string read_whole(const std::filesystem::path& path) {
  auto bytes = vorlane_modules_testing::read_bytes(path);
  EXPECT_TRUE(bytes);
  return bytes.value_or("");
}

// The test worker as a signed export module package: its program and its
// scenario in the payload.
vorlane_modules_testing::PackageSpec exporter_package(const std::string& scenario) {
  const std::string text =
      R"({"manifest_version":1,"module_id":"org.vorlane.testexporter","version":"1.0.0",)"
      R"("kind":"worker","target":")" +
      std::string(vorlane_module_contracts::compatibility::kCoreTarget) +
      R"(","requires":{"host_api":"^1.0","worker_protocol":1,"export_contract":1},)"
      R"("provides":["export.mdict"],"entrypoint":"payload/bin/worker","files":[],)"
      R"("provenance":{"git_sha":"abc","lockfiles":{},"toolchains":{},"sdk":"1.0.0"}})";
  auto manifest = vorlane_model::json::from_text<ModuleManifestV1>(text);
  EXPECT_TRUE(manifest);
  return {*manifest,
          {{"payload/bin/worker",
            read_whole(vorlane_module_runtime_testing::TestWorkerModule::program()), true},
           {"payload/scenario.json", scenario}}};
}

vorlane_modules::trust::TrustStore trusted() {
  auto store = vorlane_modules::trust::TrustStore::production(
      vorlane_modules_testing::root_key().public_key());
  EXPECT_TRUE(store);
  const vorlane_modules::trust::TrustDocument document{
      1,
      {{"release", vorlane_modules_testing::release_entry(vorlane_modules_testing::release_key())}},
      {},
      {}};
  const auto signed_document = vorlane_modules_testing::sign_document(document);
  EXPECT_TRUE(store->apply_document(signed_document.bytes, signed_document.signature));
  return std::move(*store);
}

std::shared_ptr<ModuleManager> open_manager(const std::filesystem::path& root) {
  auto core = vorlane_module_contracts::compatibility::CoreCapabilities::v1(
      "1.0.0", vorlane_module_contracts::compatibility::kCoreTarget);
  EXPECT_TRUE(core);
  auto manager = ModuleManager::open(root, trusted(), *core);
  EXPECT_TRUE(manager) << manager.error();
  return *manager;
}

// Installs the package through the manager with the worker probe, which
// runs the export canary on the staged version before it becomes active.
vorlane_model::error::Result<vorlane_module_contracts::manifest::ModuleRef> install(
    ModuleManager& manager, const std::filesystem::path& package) {
  VORLANE_ASSIGN_OR_RETURN(const auto entry, manager.cache_package(package));
  VORLANE_ASSIGN_OR_RETURN(const auto snapshot, manager.snapshot());
  vorlane_module_contracts::manifest::UpdatePlan plan;
  plan.base_revision = snapshot.revision;
  plan.previous = snapshot.active;
  plan.next = snapshot.active;
  plan.next.insert_or_assign(entry.module_ref.id, entry.module_ref);
  plan.reused.push_back(entry.module_ref);
  VORLANE_TRY(manager.apply_update(plan, std::make_shared<probe::WorkerProbe>(), {}));
  return entry.module_ref;
}

TEST(InstalledExporterTest, ProbedOnInstallThenBoundLeasedAndRun) {
  const vorlane_testing::TestFolder folder;
  const auto package = folder.path() / "exporter.vlmod";
  ASSERT_TRUE(
      vorlane_modules_testing::write_package(package, exporter_package(R"({"name":"export"})")));
  auto manager = open_manager(folder.path() / "modules");
  ASSERT_TRUE(manager);
  auto installed = install(*manager, package);
  ASSERT_TRUE(installed) << installed.error();

  auto bound = BoundExporter::bind(*manager);
  ASSERT_TRUE(bound) << bound.error();
  EXPECT_EQ(bound->module_ref(), *installed);
  EXPECT_EQ(manager->leases().count(*installed), 1U);
  auto again = BoundExporter::bind(*manager, bound->binding());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->module_ref(), *installed);

  const auto output = folder.path() / "pair";
  std::filesystem::create_directory(output);
  const ExportGrantV1 grant{*NativePathV1::from_path(folder.path() / "package"), "dictionary", "1",
                            std::string(64, 'c'), *NativePathV1::from_path(output)};
  auto result = bound->run(grant, {}, false, {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->mdd.path, "dictionary.mdd");
}

TEST(InstalledExporterTest, ExporterThatAltersTheCanaryNeverBecomesActive) {
  const vorlane_testing::TestFolder folder;
  const auto package = folder.path() / "exporter.vlmod";
  ASSERT_TRUE(vorlane_modules_testing::write_package(
      package, exporter_package(R"({"name":"export","articles":[["Проверка","<p>Другая</p>"]]})")));
  auto manager = open_manager(folder.path() / "modules");
  ASSERT_TRUE(manager);
  auto installed = install(*manager, package);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().code, "worker_canary_failed");
  EXPECT_EQ(installed.error().message, "Экспортёр изменил содержание canary");
  auto bound = BoundExporter::bind(*manager);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().code, "capability_unavailable");
}

}  // namespace
}  // namespace vorlane_module_runtime::export_
