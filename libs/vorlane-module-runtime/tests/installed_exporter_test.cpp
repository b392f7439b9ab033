/*
 * Installs a test export module through the module manager and checks that it can be used only if
 * the probe run during the update accepts it. A helper caches the package, adds it to the current
 * active set and applies that plan; the tests then ask for an exporter. One that keeps the
 * canary's content is bound, leased and run, while one that changes it leaves nothing to bind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_module_runtime/export/bound_exporter.hpp"
#include "vorlane_module_runtime/probe/worker_probe.hpp"
#include "vorlane_module_runtime_testing/worker_module_root.hpp"

namespace vorlane_module_runtime::export_ {
namespace {

using vorlane_module_contracts::export_::ExportGrantV1;
using vorlane_module_contracts::wire::NativePathV1;
using vorlane_module_runtime_testing::WorkerModuleRoot;
using vorlane_module_runtime_testing::WorkerPackage;

// The test worker as a signed export module package: its program and its
// scenario in the payload.
WorkerPackage exporter_package(std::string_view scenario) {
  // A scenario that does not parse fails the test here but still yields a package, with an empty
  // value in its place.
  auto parsed = vorlane_model::json::parse_value(scenario);
  EXPECT_TRUE(parsed);
  return {.module_id = "org.vorlane.testexporter",
          .scenario = parsed.value_or(vorlane_model::json::Value()),
          .provides = {"export.mdict"},
          .export_contract = 1};
}

// Caches the package and installs it through the manager with the worker
// probe, which runs the export canary on the staged version before it
// becomes active.
vorlane_model::error::Result<vorlane_module_contracts::manifest::ModuleRef> install(
    WorkerModuleRoot& root, const WorkerPackage& package) {
  auto& manager = *root.manager();
  VORLANE_ASSIGN_OR_RETURN(const auto ref, root.cache(package));
  VORLANE_ASSIGN_OR_RETURN(const auto snapshot, manager.snapshot());
  vorlane_module_contracts::manifest::UpdatePlan plan;
  // Revision and module sets come from the same snapshot, so the plan describes one state of the
  // root: the next set is the current one plus this module.
  plan.base_revision = snapshot.revision;
  plan.previous = snapshot.active;
  plan.next = snapshot.active;
  // Replaces a version already active under the same id, where a plain insert would keep the old
  // one.
  plan.next.insert_or_assign(ref.id, ref);
  plan.reused.push_back(ref);
  // A refused probe returns from here with its error, so the caller gets a reference only for an
  // applied update.
  VORLANE_TRY(manager.apply_update(plan, std::make_shared<probe::WorkerProbe>(), {}));
  return ref;
}

TEST(InstalledExporterTest, ProbedOnInstallThenBoundLeasedAndRun) {
  WorkerModuleRoot root;
  const auto& manager = root.manager();
  ASSERT_TRUE(manager);
  auto installed = install(root, exporter_package(R"({"name":"export"})"));
  ASSERT_TRUE(installed) << installed.error();

  auto bound = BoundExporter::bind(*manager);
  ASSERT_TRUE(bound) << bound.error();
  EXPECT_EQ(bound->module_ref(), *installed);
  // Binding takes the lease, and `bound` holds it while the second bind below runs.
  EXPECT_EQ(manager->leases().count(*installed), 1U);
  // Binds from the binding that the first exporter reports, which must lead back to the same
  // installed version.
  auto again = BoundExporter::bind(*manager, bound->binding());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->module_ref(), *installed);

  const auto output = root.folder() / "pair";
  std::filesystem::create_directory(output);
  const ExportGrantV1 grant{*NativePathV1::from_path(root.folder() / "package"), "dictionary", "1",
                            std::string(64, 'c'), *NativePathV1::from_path(output)};
  auto result = bound->run(grant, {}, false, {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->mdd.path, "dictionary.mdd");
}

TEST(InstalledExporterTest, ExporterThatAltersTheCanaryNeverBecomesActive) {
  WorkerModuleRoot root;
  const auto& manager = root.manager();
  ASSERT_TRUE(manager);
  // The scenario makes the worker write an article of its own, so the probe has to compare content
  // and not merely see the export finish.
  auto installed = install(
      root, exporter_package(R"({"name":"export","articles":[["Проверка","<p>Другая</p>"]]})"));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().code, "worker_canary_failed");
  EXPECT_EQ(installed.error().message, "Экспортёр изменил содержание canary");
  auto bound = BoundExporter::bind(*manager);
  // The root had no other exporter, so after the refused update the capability has no provider at
  // all.
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().code, "capability_unavailable");
}

}  // namespace
}  // namespace vorlane_module_runtime::export_
