// The runner over a real engine: an installed export and a converter export
// with its retry, each from the engine's own sources to a published folder,
// written by the DSL writer or by an installed export module.
#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "export_fixture.hpp"
#include "fake_export_work.hpp"
#include "vorlane_desktop/export_jobs/export_jobs.hpp"
#include "vorlane_desktop/export_jobs/export_tasks.hpp"
#include "vorlane_desktop/export_jobs/module_exporter_binder.hpp"
#include "vorlane_module_runtime_testing/worker_module_root.hpp"

namespace vorlane_desktop::export_jobs::testing {
namespace {

namespace stdfs = std::filesystem;
using vorlane_model::error::Result;

class ExportEngineTest : public vorlane_host::testing::EngineTest {
 protected:
  void SetUp() override { stdfs::create_directories(destination_); }

  // Sorted because directory_iterator gives no fixed order. Hidden names are listed too, so a
  // left-over work folder shows up in the comparisons.
  static std::vector<std::string> names_in(const stdfs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> results() const { return names_in(destination_); }

  // Gives a builder for a converter export to DSL. name is captured by value, so the builder does
  // not depend on the argument's lifetime, but it does use the fixture and must not outlive it.
  WorkBuilder direct_builder(std::optional<std::string> name) {
    return [this, name](State&) -> Result<std::unique_ptr<ExportWork>> {
      VORLANE_ASSIGN_OR_RETURN(
          auto source,
          host().direct_export_source(register_file(), vorlane_host::testing::test_binding(), {}));
      // The activity is taken after the source has been obtained, so a source that fails leaves no
      // activity begun. It then moves into the task, which keeps the export counted in
      // active_exports.
      VORLANE_ASSIGN_OR_RETURN(auto activity, host().begin_export());
      return std::unique_ptr<ExportWork>(
          std::make_unique<DirectTask>(std::move(source), destination_, std::nullopt, name,
                                       std::move(activity), ExportTarget::dsl()));
    };
  }

  stdfs::path destination_ = folder_ / "out";
  // Declared after destination_ and therefore destroyed before it, and before the members of the
  // base class that the tasks draw on.
  ExportJobs jobs_;
};

TEST_F(ExportEngineTest, AnInstalledExportIsPublishedAndItsActivityEnds) {
  open();
  const auto [id, version] = import_ready();
  // submit runs the builder itself, so an error from InstalledTask::make comes back here and not
  // through a later snapshot.
  auto submitted = jobs_.submit([&](State&) -> Result<std::unique_ptr<ExportWork>> {
    VORLANE_ASSIGN_OR_RETURN(
        auto task,
        InstalledTask::make(host(), ExportTarget::dsl(),
                            InstalledExport{id, version, std::nullopt, ExportFormat::dsl},
                            destination_));
    return std::unique_ptr<ExportWork>(std::move(task));
  });
  ASSERT_TRUE(submitted) << submitted.error();
  // The package is already installed, so the job is at the export phase from its first snapshot.
  EXPECT_EQ(submitted->phase, "exporting");
  EXPECT_EQ(submitted->file_name, "dictionary.dsl");
  const auto done = finished(jobs_);
  ASSERT_EQ(done.phase, "ready") << (done.error ? done.error->text() : "");
  ASSERT_EQ(results().size(), 1u);
  EXPECT_TRUE(stdfs::exists(destination_ / results()[0] / "dictionary.dsl"));
  // The reported result has symbolic links resolved, so the expected path has to go through
  // canonical as well.
  EXPECT_EQ(done.result, (stdfs::canonical(destination_) / results()[0]).string());
  // Both the activity and the journal entry have to be gone by the time the job counts as
  // finished, not at some later clean-up.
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
  // A builder that fails leaves no job behind, not even a failed one, so there is nothing to show
  // or to retry.
  EXPECT_FALSE(jobs_.snapshot());
  EXPECT_EQ(host().active_exports(), 0u);
}

TEST_F(ExportEngineTest, AFailedConverterExportIsRetriedWithItsBuiltPackage) {
  open();
  // Taking the name beforehand makes the export fail at its destination, when the conversion has
  // already been done and its package can be used again.
  stdfs::create_directory(destination_ / "Taken");
  ASSERT_TRUE(jobs_.submit(direct_builder("Taken")));
  const auto failed = finished(jobs_);
  ASSERT_EQ(failed.phase, "failed");
  EXPECT_EQ(failed.error->code, "export_destination_exists");
  EXPECT_TRUE(failed.can_retry);
  EXPECT_EQ(executor_->runs(), 1);
  // The retry gets a new name and begins an activity of its own through the callback, as the
  // failed job's activity is not passed on.
  auto retried = jobs_.submit(retry_builder(
      [](const auto&) -> Result<std::unique_ptr<ModuleExporter>> {
        // A DSL export needs no module. Were the binder asked all the same, this error would keep
        // the retry from being ready.
        return std::unexpected(vorlane_model::error::AppError("not_asked", "x"));
      },
      [this] { return host().begin_export(); }, destination_, "Free"));
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_EQ(retried->phase, "exporting");
  const auto done = finished(jobs_);
  ASSERT_EQ(done.phase, "ready") << (done.error ? done.error->text() : "");
  // The count is still the 1 of the failed attempt, so the converter did not run a second time.
  EXPECT_EQ(executor_->runs(), 1) << "the retry reuses the package";
  // The folder that stood in the way is still there, and nothing else was left by the failed
  // attempt.
  EXPECT_EQ(results(), (std::vector<std::string>{"Free", "Taken"}));
  EXPECT_EQ(host().active_exports(), 0u);
}

// The export module of the worker runtime: the scripted test worker,
// installed in a module root of its own, bound through the runner's binder.
class ModuleExportEngineTest : public ExportEngineTest {
 protected:
  // Installs the test worker with `scenario` as the active export module.
  void install(const vorlane_model::json::Value& scenario) {
    vorlane_module_runtime_testing::WorkerPackage package;
    package.module_id = "org.vorlane.testexporter";
    package.scenario = scenario;
    package.provides = {"export.mdict"};
    package.export_contract = 1;
    auto installed = modules_.install(package);
    ASSERT_TRUE(installed) << installed.error();
    // Installing alone does not choose the module; it also has to be activated before the binder
    // can find it without a pinned version.
    ASSERT_TRUE(modules_.activate({*installed}));
    // Moved last, since activate above still needs the value. Tests compare this reference with
    // leases and pins.
    ref_ = std::move(*installed);
  }

  WorkBuilder installed_mdx(const std::pair<std::string, std::string>& version) {
    return [this, version](State&) -> Result<std::unique_ptr<ExportWork>> {
      // The module is bound before the task is made and the target moves into the task, so the
      // module's lease lives as long as the job needs it. Without a module the builder fails here
      // and no task is made.
      VORLANE_ASSIGN_OR_RETURN(auto target, ExportTarget::bind(ExportFormat::mdx, binder()));
      VORLANE_ASSIGN_OR_RETURN(auto task,
                               InstalledTask::make(host(), std::move(target),
                                                   InstalledExport{version.first, version.second,
                                                                   std::nullopt, ExportFormat::mdx},
                                                   destination_));
      return std::unique_ptr<ExportWork>(std::move(task));
    };
  }

  ExporterBinder binder() const { return module_exporter_binder(modules_.manager()); }

  vorlane_module_runtime_testing::WorkerModuleRoot modules_;
  // Empty until install has run, so a test that reads it has to call install first.
  std::optional<vorlane_module_contracts::manifest::ModuleRef> ref_;
};

TEST_F(ModuleExportEngineTest, AnInstalledMdxExportIsVerifiedAndPublished) {
  install({{"name", "export"}});
  open();
  const auto version = import_ready();
  auto submitted = jobs_.submit(installed_mdx(version));
  ASSERT_TRUE(submitted) << submitted.error();
  EXPECT_EQ(submitted->file_name, "dictionary.mdx");
  // The lease is asked for by the exact reference that install kept, so a lease on another version
  // would not count.
  EXPECT_EQ(modules_.manager()->leases().count(*ref_), 1u) << "the job holds the module's lease";
  const auto done = finished(jobs_);
  ASSERT_EQ(done.phase, "ready") << (done.error ? done.error->text() : "");
  EXPECT_EQ(done.percent, 100u);
  // The listing includes hidden names, so a single entry also means that the work folder is gone.
  ASSERT_EQ(results().size(), 1u) << "nothing hidden is left beside the result";
  EXPECT_EQ(names_in(destination_ / results()[0]),
            (std::vector<std::string>{"dictionary.mdd", "dictionary.mdx"}));
  EXPECT_TRUE(stdfs::is_empty(host().export_journal()));
  // The lease has to end with the job. One that stayed would still mark the module as in use after
  // the export.
  EXPECT_EQ(modules_.manager()->leases().count(*ref_), 0u);
  EXPECT_EQ(host().active_exports(), 0u);
}

TEST_F(ModuleExportEngineTest, AWorkerThatWritesAThirdFileFailsVerificationAndPublishesNothing) {
  // The scenario makes the worker write one file beyond the MDX and MDD pair. The worker's own run
  // is not what fails: the check of its result is.
  install({{"name", "export"}, {"third_file", true}});
  open();
  const auto version = import_ready();
  ASSERT_TRUE(jobs_.submit(installed_mdx(version)));
  const auto done = finished(jobs_);
  ASSERT_EQ(done.phase, "failed");
  EXPECT_EQ(done.error->code, "export_result_invalid");
  EXPECT_EQ(done.error->message, "Экспортёр не подготовил пару MDX/MDD");
  // In contrast to a taken destination, a wrong result from the module is not offered for a retry.
  EXPECT_FALSE(done.can_retry);
  // Neither a result nor a hidden work folder may remain, and the journal and the lease are
  // cleared just as after a success.
  EXPECT_TRUE(results().empty());
  EXPECT_TRUE(stdfs::is_empty(host().export_journal()));
  EXPECT_EQ(modules_.manager()->leases().count(*ref_), 0u);
}

TEST_F(ModuleExportEngineTest, AFailedConverterMdxExportIsRetriedWithTheSameModuleVersion) {
  install({{"name", "export"}});
  open();
  stdfs::create_directory(destination_ / "Taken");
  // The steps of direct_builder with an MDX target. The target is bound last, after the source and
  // the activity, and moves into the task with them.
  ASSERT_TRUE(jobs_.submit([this](State&) -> Result<std::unique_ptr<ExportWork>> {
    VORLANE_ASSIGN_OR_RETURN(
        auto source,
        host().direct_export_source(register_file(), vorlane_host::testing::test_binding(), {}));
    VORLANE_ASSIGN_OR_RETURN(auto activity, host().begin_export());
    VORLANE_ASSIGN_OR_RETURN(auto target, ExportTarget::bind(ExportFormat::mdx, binder()));
    return std::unique_ptr<ExportWork>(
        std::make_unique<DirectTask>(std::move(source), destination_, std::nullopt, "Taken",
                                     std::move(activity), std::move(target)));
  }));
  const auto failed = finished(jobs_);
  // The module is bound and the package built by now; the failure lies in the taken name alone,
  // which is why a retry is possible.
  ASSERT_EQ(failed.error->code, "export_destination_exists");
  ASSERT_TRUE(failed.can_retry);
  std::vector<std::optional<vorlane_module_contracts::manifest::ModuleRef>> pins;
  // Notes what the retry asks for and then passes the request on to the real binder, so the export
  // still runs through the module.
  const ExporterBinder recording = [&](const auto& pinned) {
    pins.push_back(pinned);
    return binder()(pinned);
  };
  ASSERT_TRUE(jobs_.submit(retry_builder(
      recording, [this] { return host().begin_export(); }, destination_, "Free")));
  const auto done = finished(jobs_);
  ASSERT_EQ(done.phase, "ready") << (done.error ? done.error->text() : "");
  // One request, and it names the module version of the first attempt. An empty pin would have let
  // the retry take whichever version was active by then.
  EXPECT_EQ(pins,
            (std::vector<std::optional<vorlane_module_contracts::manifest::ModuleRef>>{ref_}));
  EXPECT_EQ(names_in(destination_ / "Free"),
            (std::vector<std::string>{"dictionary.mdd", "dictionary.mdx"}));
}

TEST_F(ModuleExportEngineTest, WithoutTheModuleOrItsPinnedVersionNothingIsBound) {
  // No module is installed in this test. The empty pin asks for the active module and the other
  // for one particular version, and both have to end in the same error.
  for (const auto& pinned :
       std::vector<std::optional<vorlane_module_contracts::manifest::ModuleRef>>{
           std::nullopt, test_module_ref()}) {
    auto bound = binder()(pinned);
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().code, "capability_unavailable");
    EXPECT_EQ(bound.error().message, "Нужен совместимый модуль экспорта MDX/MDD");
  }
}

}  // namespace
}  // namespace vorlane_desktop::export_jobs::testing
