/*
 * Checks how ExportJobs runs one export at a time, with scripted work in place of real exports.
 * Each test describes the work in a Script or writes its own builder, submits it, and usually
 * waits with finished(jobs_) before checking the final snapshot. Gates hold a job at a chosen
 * stage so that it can be observed or cancelled there. Builders also receive the runner's State,
 * which carries the retry data of a failed or cancelled direct export over to the next submit.
 */
#include "vorlane_desktop/export_jobs/export_jobs.hpp"

#include <gtest/gtest.h>

#include "fake_export_work.hpp"
#include "vorlane_desktop/export_jobs/export_snapshot.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::export_jobs::testing {
namespace {

using vorlane_model::error::AppError;

class ExportJobsTest : public ::testing::Test {
 protected:
  // The flag selects between two sets of rules: a direct job reserves the first quarter of its
  // progress for building the package and can leave retry data, while an installed job does
  // neither.
  Script script(bool direct) {
    Script made;
    made.direct = direct;
    made.workspace = folder_ / "workspace";
    return made;
  }
  // A direct export whose package is built and whose publication fails.
  Script failing_direct() {
    auto made = script(true);
    made.publish_error = AppError("export_result_invalid", "x");
    return made;
  }

  vorlane_testing::TestFolder folder_;
  // Declared after folder_ and so destroyed before it, while the workspace folder used by the
  // scripts still exists.
  ExportJobs jobs_;
};

// The closed gate keeps the first job unfinished, so the second submit has to be refused, not
// queued. Once the first job is ready, a new submit replaces it under a new id.
TEST_F(ExportJobsTest, BusyWhileRunningThenReplaced) {
  Gate gate;
  auto first_script = script(false);
  // The script stores only the gate's address, so the gate must outlive the job. Tests with a gate
  // therefore end the job, through finished or shutdown, before they return.
  first_script.publishing = &gate;
  auto first = jobs_.submit(builder_of(first_script));
  ASSERT_TRUE(first) << first.error();
  // submit answers with the starting state. Without needs_package the job begins directly in
  // "exporting" at 0.
  EXPECT_EQ(first->phase, "exporting");
  EXPECT_EQ(first->percent, 0);
  EXPECT_EQ(jobs_.submit(builder_of(script(false))).error().code, "export_busy");
  gate.open();
  EXPECT_EQ(finished(jobs_).phase, "ready");
  auto second = jobs_.submit(builder_of(script(false)));
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(second->id, first->id);
  EXPECT_EQ(finished(jobs_).id, second->id);
}

TEST_F(ExportJobsTest, ReadyJobAndItsSnapshotKeysInOrder) {
  std::string thread_name;
  auto made = script(false);
  made.thread_name = &thread_name;
  auto submitted = jobs_.submit(builder_of(made));
  ASSERT_TRUE(submitted);
  auto done = finished(jobs_);
  // The name has 14 characters, within the 15 that Linux keeps for a thread name.
  EXPECT_EQ(thread_name, "vorlane-export");
  EXPECT_EQ(done.percent, 100);
  EXPECT_EQ(done.result, "/exports/Dict");
  // Comparing the whole text fixes the order of the keys as well as their values, and shows that
  // an absent error is written as null, not left out.
  EXPECT_EQ(vorlane_model::json::to_compact(done),
            "{\"id\":\"" + submitted->id +
                "\",\"phase\":\"ready\",\"file_name\":\"dictionary.dsl\",\"percent\":100,"
                "\"result\":\"/exports/Dict\",\"error\":null,\"can_retry\":false}");
}

TEST_F(ExportJobsTest, CancelByIdOnlyForTheCurrentJob) {
  EXPECT_EQ(jobs_.cancel("any").error().code, "export_not_found");
  auto first = jobs_.submit(builder_of(script(false)));
  ASSERT_TRUE(first);
  auto done = finished(jobs_);
  // A finished job: accepted, nothing changes.
  ASSERT_TRUE(jobs_.cancel(first->id));
  EXPECT_EQ(jobs_.snapshot(), done);
  Gate gate;
  auto running = script(false);
  running.publishing = &gate;
  auto second = jobs_.submit(builder_of(running));
  ASSERT_TRUE(second);
  // An earlier job's id is unknown as soon as another job has replaced it, so a late cancel cannot
  // stop the wrong export.
  EXPECT_EQ(jobs_.cancel(first->id).error().code, "export_not_found");
  EXPECT_EQ(jobs_.cancel(first->id).error().message, "Задача экспорта недоступна");
  ASSERT_TRUE(jobs_.cancel(second->id));
  // The gate is never opened, so the job can end only because cancelling also ends the wait at the
  // gate.
  auto cancelled = finished(jobs_);
  EXPECT_EQ(cancelled.phase, "cancelled");
  EXPECT_EQ(cancelled.error->code, "cancelled");
  EXPECT_FALSE(cancelled.can_retry);
}

// The module's percentage p becomes 25 + 75 * p / 100, rounded down: 0 gives 25, 50 gives 62 and
// 100 gives 100. The 40 would give 55, but reported progress does not go back, so 62 is seen
// twice.
TEST_F(ExportJobsTest, DirectProgressMapsOntoTheLastThreeQuarters) {
  std::vector<int> seen;
  auto made = script(true);
  made.progress = {0, 50, 40, 100};
  // Fills the vector while the job is running; the test reads it only after finished has returned.
  made.observe = [&] { seen.push_back(jobs_.snapshot()->percent); };
  ASSERT_TRUE(jobs_.submit(builder_of(made)));
  finished(jobs_);
  EXPECT_EQ(seen, (std::vector<int>{25, 62, 62, 100}));
}

// An installed export has no package stage to reserve a share for, so its percentages pass through
// unchanged.
TEST_F(ExportJobsTest, InstalledProgressIsReportedAsIs) {
  std::vector<int> seen;
  auto made = script(false);
  made.progress = {0, 50, 100};
  made.observe = [&] { seen.push_back(jobs_.snapshot()->percent); };
  ASSERT_TRUE(jobs_.submit(builder_of(made)));
  finished(jobs_);
  EXPECT_EQ(seen, (std::vector<int>{0, 50, 100}));
}

TEST_F(ExportJobsTest, RetryOnlyAfterADirectFailureWithABuiltPackage) {
  // Both callbacks fail with different codes, which reveals the order of the checks. Without retry
  // data neither code appears, since export_retry_unavailable comes first. With data the answer is
  // core_update_prepared, so the export activity is requested before the exporter.
  const auto retry = retry_builder(
      [](const auto&) -> vorlane_model::error::Result<std::unique_ptr<ModuleExporter>> {
        return std::unexpected(AppError("capability_unavailable", "x"));
      },
      []() -> vorlane_model::error::Result<vorlane_host::ExportActivity> {
        return std::unexpected(AppError("core_update_prepared", "x"));
      },
      folder_.path(), std::nullopt);
  EXPECT_EQ(jobs_.submit(retry).error().code, "export_retry_unavailable");
  // An installed failure leaves nothing to retry.
  auto installed = script(false);
  installed.publish_error = AppError("disk_full", "x");
  ASSERT_TRUE(jobs_.submit(builder_of(installed)));
  EXPECT_FALSE(finished(jobs_).can_retry);
  EXPECT_EQ(jobs_.submit(retry).error().code, "export_retry_unavailable");
  // A direct failure before its package exists neither.
  auto unprepared = script(true);
  unprepared.package_error = AppError("invalid_source", "x");
  ASSERT_TRUE(jobs_.submit(builder_of(unprepared)));
  EXPECT_FALSE(finished(jobs_).can_retry);
  EXPECT_EQ(jobs_.submit(retry).error().code, "export_retry_unavailable");
  // After the package was built: retry data, kept through a failed builder.
  ASSERT_TRUE(jobs_.submit(builder_of(failing_direct())));
  auto failed = finished(jobs_);
  EXPECT_EQ(failed.phase, "failed");
  EXPECT_TRUE(failed.can_retry);
  EXPECT_EQ(jobs_.submit(retry).error().code, "core_update_prepared");
  bool found = false;
  // Stands for a builder that uses the retry data: it takes the data out of the State and starts a
  // job. Finding it here proves that the failed submit just before did not use it up.
  auto consume = [&](State& state) -> vorlane_model::error::Result<std::unique_ptr<ExportWork>> {
    found = state.retry.has_value();
    state.retry.reset();
    return std::unique_ptr<ExportWork>(std::make_unique<FakeWork>(script(false)));
  };
  ASSERT_TRUE(jobs_.submit(consume));
  EXPECT_TRUE(found);
  finished(jobs_);
  EXPECT_EQ(jobs_.submit(retry).error().code, "export_retry_unavailable");
}

// The builder of an unrelated export still sees the old retry data, because the runner drops it
// only once a builder has succeeded. Dropping it earlier would lose the data whenever a builder
// fails.
TEST_F(ExportJobsTest, ANewExportDropsTheRetryData) {
  ASSERT_TRUE(jobs_.submit(builder_of(failing_direct())));
  ASSERT_TRUE(finished(jobs_).can_retry);
  bool seen_at_build = false;
  auto next = [&](State& state) -> vorlane_model::error::Result<std::unique_ptr<ExportWork>> {
    seen_at_build = state.retry.has_value();
    return std::unique_ptr<ExportWork>(std::make_unique<FakeWork>(script(false)));
  };
  ASSERT_TRUE(jobs_.submit(next));
  EXPECT_TRUE(seen_at_build);
  finished(jobs_);
  bool seen_after = true;
  // Fails on purpose: it looks into the State without starting another job.
  auto probe = [&](State& state) -> vorlane_model::error::Result<std::unique_ptr<ExportWork>> {
    seen_after = state.retry.has_value();
    return std::unexpected(AppError("stop", "x"));
  };
  EXPECT_EQ(jobs_.submit(probe).error().code, "stop");
  EXPECT_FALSE(seen_after);
}

TEST_F(ExportJobsTest, DirectCancelledWhilePreparingOffersNoRetry) {
  Gate preparing;
  auto made = script(true);
  made.needs_package = true;
  made.preparing = &preparing;
  auto submitted = jobs_.submit(builder_of(made));
  ASSERT_TRUE(submitted);
  EXPECT_EQ(submitted->phase, "preparing");
  // Cancelling only after the job has reached this stage makes sure that the package is really
  // being prepared, not still waiting to start.
  preparing.wait_reached();
  ASSERT_TRUE(jobs_.cancel(submitted->id));
  auto done = finished(jobs_);
  EXPECT_EQ(done.phase, "cancelled");
  EXPECT_FALSE(done.can_retry);
  EXPECT_EQ(done.percent, 0);
}

TEST_F(ExportJobsTest, DirectCancelledAfterPreparingOffersARetry) {
  Gate publishing;
  auto made = script(true);
  made.needs_package = true;
  made.publishing = &publishing;
  auto submitted = jobs_.submit(builder_of(made));
  ASSERT_TRUE(submitted);
  // By now the package is built, so the phase and the 25 percent are settled and can be checked
  // without a race.
  publishing.wait_reached();
  EXPECT_EQ(jobs_.snapshot()->phase, "exporting");
  EXPECT_EQ(jobs_.snapshot()->percent, 25);
  ASSERT_TRUE(jobs_.cancel(submitted->id));
  auto done = finished(jobs_);
  EXPECT_EQ(done.phase, "cancelled");
  // The built package is what makes a retry possible, so a cancel after this point keeps the
  // offer, unlike one during preparation. The percentage stays where the job stopped.
  EXPECT_TRUE(done.can_retry);
  EXPECT_EQ(done.percent, 25);
}

TEST_F(ExportJobsTest, ShutdownCancelsTheRunningJobAndClosesTheRunner) {
  Gate gate;
  auto made = script(false);
  made.publishing = &gate;
  ASSERT_TRUE(jobs_.submit(builder_of(made)));
  gate.wait_reached();
  jobs_.shutdown();
  // Read without finished in between: shutdown has to return only after the running job has ended,
  // or this could still show "exporting".
  auto last = jobs_.snapshot();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->phase, "cancelled");
  auto refused = jobs_.submit(builder_of(script(false)));
  EXPECT_EQ(refused.error().code, "export_closed");
  EXPECT_EQ(refused.error().message, "Приложение завершает работу");
  EXPECT_FALSE(refused.error().retryable);
}

// A builder's error goes straight back to the caller, and the snapshot of the previous finished
// job stays as it was.
TEST_F(ExportJobsTest, AFailedBuilderStartsNothing) {
  ASSERT_TRUE(jobs_.submit(builder_of(script(false))));
  auto before = finished(jobs_);
  auto failing = [](State&) -> vorlane_model::error::Result<std::unique_ptr<ExportWork>> {
    return std::unexpected(AppError("core_update_prepared", "x"));
  };
  EXPECT_EQ(jobs_.submit(failing).error().code, "core_update_prepared");
  EXPECT_EQ(jobs_.snapshot(), before);
}

}  // namespace
}  // namespace vorlane_desktop::export_jobs::testing
