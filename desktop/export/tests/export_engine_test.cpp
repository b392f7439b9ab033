// The runner over a real engine: an installed export and a converter export
// with its retry, each from the engine's own sources to a published folder.
#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "fake_export_work.hpp"
#include "vorlane_desktop/export_jobs/export_jobs.hpp"
#include "vorlane_desktop/export_jobs/export_tasks.hpp"

namespace vorlane_desktop::export_jobs::testing {
namespace {

namespace stdfs = std::filesystem;
using vorlane_model::error::Result;

class ExportEngineTest : public vorlane_host::testing::EngineTest {
 protected:
  void SetUp() override { stdfs::create_directories(destination_); }

  std::vector<std::string> results() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(destination_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  WorkBuilder direct_builder(std::optional<std::string> name) {
    return [this, name](State&) -> Result<std::unique_ptr<ExportWork>> {
      VORLANE_ASSIGN_OR_RETURN(
          auto source,
          host().direct_export_source(register_file(), vorlane_host::testing::test_binding(), {}));
      VORLANE_ASSIGN_OR_RETURN(auto activity, host().begin_export());
      return std::unique_ptr<ExportWork>(
          std::make_unique<DirectTask>(std::move(source), destination_, std::nullopt, name,
                                       std::move(activity), ExportTarget::dsl()));
    };
  }

  stdfs::path destination_ = folder_ / "out";
  ExportJobs jobs_;
};

TEST_F(ExportEngineTest, AnInstalledExportIsPublishedAndItsActivityEnds) {
  open();
  const auto [id, version] = import_ready();
  auto submitted = jobs_.submit([&](State&) -> Result<std::unique_ptr<ExportWork>> {
    VORLANE_ASSIGN_OR_RETURN(
        auto task,
        InstalledTask::make(host(), ExportTarget::dsl(),
                            InstalledExport{id, version, std::nullopt, ExportFormat::dsl},
                            destination_));
    return std::unique_ptr<ExportWork>(std::move(task));
  });
  ASSERT_TRUE(submitted) << submitted.error();
  EXPECT_EQ(submitted->phase, "exporting");
  EXPECT_EQ(submitted->file_name, "dictionary.dsl");
  const auto done = finished(jobs_);
  ASSERT_EQ(done.phase, "ready") << (done.error ? done.error->text() : "");
  ASSERT_EQ(results().size(), 1u);
  EXPECT_TRUE(stdfs::exists(destination_ / results()[0] / "dictionary.dsl"));
  EXPECT_EQ(done.result, (stdfs::canonical(destination_) / results()[0]).string());
  EXPECT_EQ(host().active_exports(), 0u);
  EXPECT_TRUE(stdfs::is_empty(host().export_journal()));
}

TEST_F(ExportEngineTest, AnUnknownVersionFailsTheBuilderAndStartsNothing) {
  open();
  auto refused = jobs_.submit([&](State&) -> Result<std::unique_ptr<ExportWork>> {
    VORLANE_ASSIGN_OR_RETURN(
        auto task,
        InstalledTask::make(host(), ExportTarget::dsl(),
                            InstalledExport{"nope", "v1", std::nullopt, ExportFormat::dsl},
                            destination_));
    return std::unique_ptr<ExportWork>(std::move(task));
  });
  ASSERT_FALSE(refused);
  EXPECT_FALSE(jobs_.snapshot());
  EXPECT_EQ(host().active_exports(), 0u);
}

TEST_F(ExportEngineTest, AFailedConverterExportIsRetriedWithItsBuiltPackage) {
  open();
  stdfs::create_directory(destination_ / "Taken");
  ASSERT_TRUE(jobs_.submit(direct_builder("Taken")));
  const auto failed = finished(jobs_);
  ASSERT_EQ(failed.phase, "failed");
  EXPECT_EQ(failed.error->code, "export_destination_exists");
  EXPECT_TRUE(failed.can_retry);
  EXPECT_EQ(executor_->runs(), 1);
  auto retried = jobs_.submit(retry_builder(
      [](const auto&) -> Result<std::unique_ptr<ModuleExporter>> {
        return std::unexpected(vorlane_model::error::AppError("not_asked", "x"));
      },
      [this] { return host().begin_export(); }, destination_, "Free"));
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_EQ(retried->phase, "exporting");
  const auto done = finished(jobs_);
  ASSERT_EQ(done.phase, "ready") << (done.error ? done.error->text() : "");
  EXPECT_EQ(executor_->runs(), 1) << "the retry reuses the package";
  EXPECT_EQ(results(), (std::vector<std::string>{"Free", "Taken"}));
  EXPECT_EQ(host().active_exports(), 0u);
}

}  // namespace
}  // namespace vorlane_desktop::export_jobs::testing
