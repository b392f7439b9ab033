#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "vorlane_module_runtime/export/bound_exporter.hpp"
#include "vorlane_module_runtime_testing/exporter_install.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_module_runtime::export_ {
namespace {

using vorlane_module_contracts::export_::ExportGrantV1;
using vorlane_module_contracts::wire::NativePathV1;
using vorlane_modules::installer::ModuleManager;

std::shared_ptr<ModuleManager> open_manager(const std::filesystem::path& root) {
  auto manager = vorlane_module_runtime_testing::open_test_manager(root);
  EXPECT_TRUE(manager) << manager.error();
  return manager.value_or(nullptr);
}

TEST(InstalledExporterTest, ProbedOnInstallThenBoundLeasedAndRun) {
  const vorlane_testing::TestFolder folder;
  auto manager = open_manager(folder.path() / "modules");
  ASSERT_TRUE(manager);
  auto installed = vorlane_module_runtime_testing::install_exporter(
      *manager, folder.path() / "exporter.vlmod", R"({"name":"export"})");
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
  auto manager = open_manager(folder.path() / "modules");
  ASSERT_TRUE(manager);
  auto installed = vorlane_module_runtime_testing::install_exporter(
      *manager, folder.path() / "exporter.vlmod",
      R"({"name":"export","articles":[["Проверка","<p>Другая</p>"]]})");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().code, "worker_canary_failed");
  EXPECT_EQ(installed.error().message, "Экспортёр изменил содержание canary");
  auto bound = BoundExporter::bind(*manager);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().code, "capability_unavailable");
}

}  // namespace
}  // namespace vorlane_module_runtime::export_
