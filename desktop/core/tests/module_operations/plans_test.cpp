/*
 * Checks how ModuleOperations keeps reviewed plans and runs them one at a time. A review hands out
 * a token, start spends it for an operation id, and that id leads through operation, cancel and
 * the fixture's finished to a receipt or an error. Plans age by the fixture's clock_, while tests
 * that need an operation in flight hold the manager's operation lock or an export activity. Job
 * counting is checked with stored records and with a callback that stalls on demand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "operations_fixture.hpp"
#include "vorlane_host/jobs/stored_job.hpp"
#include "vorlane_model/id/uuid.hpp"

namespace vorlane_desktop::module_operations::testing {
namespace {

using std::chrono::seconds;

// One plan is taken at 0 s and fifteen more at 1 s, which fills the table of 16. At 600 s just the
// first has reached the age limit, the others being 599 s old, so a single place opens and the
// review after it is refused again.
TEST_F(OperationsTest, SixteenPlansWaitAndTheSeventeenthIsRefusedUntilTheOldestExpires) {
  reviewed(same_set());
  clock_->advance(seconds(1));
  for (int i = 1; i < 16; ++i) reviewed(same_set());
  expect_error(ops_->review(same_set()), "module_plan_limit", "Закройте старые планы установки");
  clock_->advance(seconds(598));  // the oldest is 599 s old: still waiting
  expect_error(ops_->review(same_set()), "module_plan_limit");
  clock_->advance(seconds(1));  // 600 s: purged by the next review
  EXPECT_TRUE(ops_->review(same_set()));
  expect_error(ops_->review(same_set()), "module_plan_limit");
}

// The running export is the one active job counted here. With empty previous and next sets there
// is nothing to download or unpack, yet the plan still asks for 16777216 bytes of total space.
TEST_F(OperationsTest, AReviewAnswersTheSummaryAndTheJobCount) {
  auto activity = engine_->begin_export();
  ASSERT_TRUE(activity) << activity.error();
  auto review = ops_->review(same_set());
  ASSERT_TRUE(review) << review.error();
  EXPECT_TRUE(vorlane_model::id::is_uuid_v4_text(review->token));
  EXPECT_EQ(review->active_jobs, 1u);
  EXPECT_EQ(vorlane_model::json::to_compact(review->plan),
            R"({"base_revision":0,"previous":{},"next":{},"download_bytes":0,)"
            R"("space":{"download_bytes":0,"unpacked_bytes":0,"total_bytes":16777216}})");
}

// Unknown, discarded, spent and expired tokens all get the same error code, so a caller learns
// just that the plan must be reviewed again.
TEST_F(OperationsTest, StartRefusesUnknownUsedDiscardedAndExpiredPlans) {
  expect_error(ops_->start("never-issued", false), "module_plan_unavailable",
               "Пересчитайте план установки");
  const auto discarded = reviewed(same_set());
  ops_->discard(discarded);
  ops_->discard("never-issued");  // no effect, no failure
  expect_error(ops_->start(discarded, false), "module_plan_unavailable");

  const auto old = reviewed(same_set());
  const auto young = reviewed(same_set());
  // At 599 s both plans are still valid. Starting `young` spends its token, and one more second
  // takes `old` to 600 s. Its start is tried twice to show that the answer stays the same after
  // the first refusal.
  clock_->advance(seconds(599));
  auto started = ops_->start(young, false);
  ASSERT_TRUE(started) << started.error();
  finished(*started);
  expect_error(ops_->start(young, false), "module_plan_unavailable");
  clock_->advance(seconds(1));
  expect_error(ops_->start(old, false), "module_plan_unavailable");
  expect_error(ops_->start(old, false), "module_plan_unavailable");
}

TEST_F(OperationsTest, OneOperationAtATimeAndAFinishedOneIsForgottenByTheNextStart) {
  EXPECT_FALSE(ops_->busy());
  const auto first = reviewed(same_set());
  // Holding the operation lock keeps the started operation from finishing, so busy() and the
  // refused second start can be checked without a race. The release must come before finished(),
  // which waits for the end.
  auto held = manager().operation_lock().acquire({});
  ASSERT_TRUE(held);
  auto id = ops_->start(first, false);
  ASSERT_TRUE(id) << id.error();
  EXPECT_TRUE(ops_->busy());
  const auto second = reviewed(same_set());
  expect_error(ops_->start(second, false), "module_operation_busy", "Дождитесь текущей операции");
  held->release();
  auto status = finished(*id);
  EXPECT_FALSE(ops_->busy());
  ASSERT_TRUE(status.receipt) << status.error->text();
  EXPECT_EQ(status.receipt->operation_id, *id);
  EXPECT_TRUE(ops_->cancel(*id)) << "cancelling a finished operation succeeds";

  // The second plan is now stale (the first raised the revision) but starts.
  auto next = ops_->start(second, false);
  ASSERT_TRUE(next) << next.error();
  // The new start took the place of the finished operation, so its id is now unknown to both
  // calls, although cancel accepted it a moment earlier.
  expect_error(ops_->operation(*id), "module_operation_unavailable", "Операция недоступна");
  expect_error(ops_->cancel(*id), "module_operation_unavailable");
  EXPECT_EQ(finished(*next).error->code, "module_plan_stale");
}

TEST_F(OperationsTest, TheStatusCarriesTheRegistryProgressAndItsJsonForm) {
  auto id = ops_->start(reviewed(same_set()), false);
  ASSERT_TRUE(id) << id.error();
  auto status = finished(*id);
  ASSERT_TRUE(status.progress);
  EXPECT_EQ(status.progress->operation_id, *id);
  // The text is matched from both ends, which leaves the progress fields in between open.
  const auto text = vorlane_model::json::to_compact(status);
  EXPECT_TRUE(text.starts_with(R"({"id":")" + *id + R"(","done":true,"waiting_jobs":false,)" +
                               R"("progress":{"operation_id":")"))
      << text;
  EXPECT_TRUE(text.ends_with(R"(,"receipt":{"operation_id":")" + *id +
                             R"(","revision":1},"error":null,"next":{}})"))
      << text;
}

TEST_F(OperationsTest, TheWaitForJobsEndsWhenTheLibraryIsIdle) {
  // Held in an optional so that reset() can end the export at a chosen moment.
  std::optional<vorlane_host::ExportActivity> activity;
  auto begun = engine_->begin_export();
  ASSERT_TRUE(begun) << begun.error();
  activity.emplace(std::move(*begun));
  auto id = ops_->start(reviewed(same_set()), true);
  ASSERT_TRUE(id) << id.error();
  // Gives the operation time to reach its wait. Progress is still empty then, because the registry
  // has no entry for an operation that is waiting for jobs.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  auto waiting = ops_->operation(*id);
  ASSERT_TRUE(waiting) << waiting.error();
  EXPECT_TRUE(waiting->waiting_jobs);
  EXPECT_FALSE(waiting->done);
  EXPECT_FALSE(waiting->progress);
  activity.reset();  // the export ends
  auto status = finished(*id);
  EXPECT_FALSE(status.waiting_jobs);
  EXPECT_TRUE(status.receipt);
}

TEST_F(OperationsTest, ACancelDuringTheWaitEndsItWithoutARegistryRow) {
  auto activity = engine_->begin_export();
  ASSERT_TRUE(activity) << activity.error();
  auto id = ops_->start(reviewed(same_set()), true);
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(ops_->cancel(*id));
  auto status = finished(*id);
  // The flag stays set in the final status, unlike after a wait that ran to its end, and so
  // records where the operation stopped.
  EXPECT_TRUE(status.waiting_jobs);
  ASSERT_TRUE(status.error);
  EXPECT_EQ(status.error->code, "cancelled");
  EXPECT_FALSE(status.progress);
  expect_error(manager().get_operation(*id), "module_operation_missing");
}

// Stored job records at the given stages, written as the engine keeps them.
void store_jobs(vorlane_host::Host& engine, std::size_t count, std::size_t unfinished) {
  using vorlane_model::jobs::JobStage;
  // Both lists are cycled by the job's index. With three unfinished jobs the stages run queued,
  // indexing_fts, queued, then interrupted for i = 3, ready for i = 4, and so on.
  const JobStage finished_stages[] = {JobStage::ready, JobStage::cancelled, JobStage::failed,
                                      JobStage::interrupted};
  const JobStage open_stages[] = {JobStage::queued, JobStage::indexing_fts};
  for (std::size_t i = 0; i < count; ++i) {
    vorlane_host::jobs::StoredJob job;
    job.snapshot.job_id = vorlane_model::id::new_uuid_v4_text();
    job.snapshot.stage = i < unfinished ? open_stages[i % 2] : finished_stages[i % 4];
    auto record = vorlane_host::jobs::encode_job(job);
    // A failed assertion leaves just this helper, so the calling test goes on with fewer records
    // than it asked for.
    ASSERT_TRUE(record) << record.error();
    ASSERT_TRUE(engine.inner()->catalog->save_job(job.snapshot.job_id, *record));
  }
}

TEST_F(OperationsTest, ActiveJobsCountsUnfinishedJobsOverEveryPageAndRunningExports) {
  // Three open jobs and one running export make 4; the other 247 records are finished and must not
  // count.
  store_jobs(*engine_, 250, 3);
  auto activity = engine_->begin_export();
  ASSERT_TRUE(activity) << activity.error();
  auto count = ops_->active_jobs();
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 4u);
}

TEST_F(OperationsTest, AReviewCountingJobsDoesNotHoldUpStartOrDiscard) {
  // A count that, once armed, stalls until the test lets it go, as a slow
  // page-by-page read of every stored job would.
  std::atomic<bool> armed = false;
  // `entered` reports that the count has begun and `go` lets it end. Both are declared before
  // `ops`, so they outlive the service whose callback uses them.
  std::promise<void> entered;
  std::promise<void> go;
  auto released = go.get_future().share();
  ModuleOperations ops(host_, std::make_shared<AcceptingProbe>(), clock_,
                       [&]() -> vorlane_model::error::Result<std::uint64_t> {
                         // exchange lets a single call stall: the first review runs before the
                         // flag is set, and later calls find it cleared. A second set_value on the
                         // same promise would throw.
                         if (armed.exchange(false)) {
                           entered.set_value();
                           released.wait();
                         }
                         return 0;
                       });
  auto token = ops.review(same_set());
  ASSERT_TRUE(token) << token.error();
  armed = true;
  auto counting = std::async(std::launch::async, [&] { return ops.review(same_set()); });
  entered.get_future().wait();
  // Runs on its own thread, so that a start stuck behind the count shows up as a timeout and the
  // test can still release the count.
  auto starting = std::async(std::launch::async, [&] {
    ops.discard("unknown");
    return ops.start(token->token, false);
  });
  // This must not be an ASSERT: returning here would skip go.set_value(), and the destructor of
  // `counting` would wait for the stalled review forever.
  EXPECT_TRUE(ends_in_time(starting)) << "start waited behind the job count";
  go.set_value();
  auto id = starting.get();
  ASSERT_TRUE(id) << id.error();
  EXPECT_TRUE(counting.get());
  while (ops.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace
}  // namespace vorlane_desktop::module_operations::testing
