/*
 * Exercises the job queue through the host: its capacity, cancelling, lookups, paging, and
 * failures the catalog will not record. The queue tests first park the worker inside a scripted
 * import, so jobs started afterwards stay queued while they are inspected. The later fixture
 * instead makes an import fail while a database trigger blocks its final update, then compares
 * what the host shows from memory with what the catalog holds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "engine_fixture.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_host::testing {
namespace {

// Parks the worker on a latch so that queue states hold still. A test may call start_held once:
// both the promise and its future are single-use, and a second call would throw.
class QueueTest : public EngineTest {
 protected:
  // Opens the engine with the first import held inside the importer.
  std::string start_held() {
    // The script points at latch_, a member, because the importer still waits on the latch after
    // this function and its locals are gone.
    ImportScript script;
    script.hold = &latch_;
    script.on_held = [this] { held_.set_value(); };
    executor_->set_script(script);
    open();
    auto job_id = start();
    // Waiting here proves that the worker has taken the job off the queue. Without it the job
    // could still count as a queued one, and the script swap below could reach it before it began.
    held_.get_future().wait();
    // Later jobs get an empty script: a second import with the old one would call set_value again
    // on the same promise, which throws.
    executor_->set_script({});
    return job_id;
  }

  Latch latch_;
  std::promise<void> held_;
};

TEST_F(QueueTest, ThirtyTwoJobsWaitBehindTheRunningOneAndTheNextIsRefused) {
  auto running = start_held();
  // The held job has left the queue, so these 32 fill it exactly and the 33rd waiting job is the
  // one refused.
  for (int i = 0; i < 32; ++i) start();
  auto token = register_file();
  auto refused = host().start_import(request(token));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "queue_full");
  EXPECT_EQ(refused.error().message, "Очередь задач заполнена");
  // The returned error names no job, while the stored copy checked below does carry the id.
  EXPECT_FALSE(refused.error().job_id);

  // The refused job is stored failed with the error, carrying its own id,
  // and can be retried later.
  auto pages = host().jobs_page(std::nullopt, 100);
  ASSERT_TRUE(pages);
  // One running, 32 queued and one refused make 34 records; the page limit of 100 is large enough
  // to show them together.
  ASSERT_EQ(pages->size(), 34u);
  int failed = 0;
  for (const auto& job : *pages) {
    if (job.stage != JobStage::failed) continue;
    ++failed;
    ASSERT_TRUE(job.error);
    EXPECT_EQ(job.error->code, "queue_full");
    EXPECT_EQ(job.error->job_id, job.job_id);
  }
  EXPECT_EQ(failed, 1);
  // The refusal and the full queue must not disturb the running job, which is still in the stage
  // where the latch caught it.
  EXPECT_EQ(wait_for(running, JobStage::preparing).stage, JobStage::preparing)
      << "the worker is still held";
  // Closing cancels every queued token, so the queue drains at once.
  latch_.open();
  close();
}

TEST_F(QueueTest, EnqueueOfAQueuedJobIsRefusedWithoutTouchingIt) {
  start_held();
  // With the worker parked this job cannot leave the queue, so the second enqueue meets it there.
  auto queued = start();
  auto before = host().job(queued);
  auto again = host().enqueue(queued);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, "job_running");
  EXPECT_EQ(again.error().message, "Задача уже находится в очереди");
  // A change to the record raises its sequence, as the cancel test shows, so an equal number means
  // that the refusal wrote nothing.
  EXPECT_EQ(host().job(queued)->sequence, before->sequence);
  latch_.open();
}

TEST_F(QueueTest, CancelQueuedRunningAndFinished) {
  auto running = start_held();
  auto queued = start();
  auto before = host().job(queued);
  auto cancelled = host().cancel_job(queued);
  ASSERT_TRUE(cancelled) << cancelled.error();
  // Cancelling a queued job records the request in a single update, hence sequence + 1, and leaves
  // the stage alone. The job becomes cancelled later, when the worker gets to it.
  EXPECT_TRUE(cancelled->cancel_requested);
  EXPECT_EQ(cancelled->stage, JobStage::queued);
  EXPECT_EQ(cancelled->sequence, before->sequence + 1);

  // The latch is still shut, so the held import can end here through the cancel request alone.
  ASSERT_TRUE(host().cancel_job(running));
  auto ended = wait_for(running);
  EXPECT_EQ(ended.stage, JobStage::cancelled);
  ASSERT_TRUE(ended.error);
  EXPECT_EQ(ended.error->code, "cancelled");
  // Once the running job has ended, the worker takes up the queued one and settles it as cancelled
  // without running it.
  EXPECT_EQ(wait_for(queued).stage, JobStage::cancelled);
  EXPECT_EQ(executor_->runs(), 1) << "a job cancelled while queued never reaches the importer";

  // A finished job answers unchanged.
  auto finished = host().cancel_job(running);
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->sequence, ended.sequence);
  latch_.open();
}

TEST_F(QueueTest, CancelReachesAnImportThatTheCleanUpWaitsFor) {
  auto running = start_held();
  // The clean-up holds the writer guard while it waits for the job worker.
  auto cleanup = std::async(std::launch::async, [this] { return host().cleanup(); });
  // Gives the clean-up time to take the guard and start waiting, so that the cancel below arrives
  // while the guard is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto cancel = std::async(std::launch::async, [&] { return host().cancel_job(running); });
  // The latch stays shut, so the clean-up waits for the worker and the worker waits for a cancel.
  // If cancel_job needed the writer guard too, the three would wait in a circle.
  ASSERT_EQ(cancel.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "cancel_job waited behind the clean-up";
  auto answer = cancel.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->cancel_requested);
  // The clean-up was delayed, not refused: it succeeds once the cancelled job has let the worker
  // go.
  EXPECT_TRUE(cleanup.get());
  EXPECT_EQ(wait_for(running).stage, JobStage::cancelled);
  latch_.open();
}

TEST_F(QueueTest, JobLookupsRefuseBadAndUnknownIds) {
  open();
  struct Case {
    std::string id;
    std::string code;
  };
  // The first two ids are refused for their form, the third is well formed but has no record.
  // Looking up and cancelling must agree on the code in each case.
  for (const auto& [id, code] : std::vector<Case>{{"../x", "invalid_identifier"},
                                                  {"", "invalid_identifier"},
                                                  {"no-such-job", "job_not_found"}}) {
    auto looked = host().job(id);
    ASSERT_FALSE(looked) << id;
    EXPECT_EQ(looked.error().code, code) << id;
    auto cancelled = host().cancel_job(id);
    ASSERT_FALSE(cancelled) << id;
    EXPECT_EQ(cancelled.error().code, code) << id;
  }
}

TEST_F(QueueTest, JobsPageLimitsCursorAndUnreadableRows) {
  open();
  // Waiting for each job before starting the next leaves three finished records that no longer
  // change while the pages are read.
  for (int i = 0; i < 3; ++i) wait_for(start());
  // One unreadable row among the others.
  ASSERT_TRUE(host().inner()->catalog->save_job("0-broken", vorlane_model::json::Value::object()));
  // A limit of zero is accepted rather than refused, and yields one job at most.
  auto one = host().jobs_page(std::nullopt, 0);
  ASSERT_TRUE(one);
  EXPECT_LE(one->size(), 1u);
  auto all = host().jobs_page(std::nullopt, 500);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->size(), 3u) << "the unreadable row is left out, the rest shown";
  // The cursor is exclusive: the page after the last job is empty, and asking for it is no error.
  auto after_last = host().jobs_page(all->back().job_id, 10);
  ASSERT_TRUE(after_last);
  EXPECT_TRUE(after_last->empty());
}

// The job list asks for one more than it shows to learn whether a next page
// exists: damaged rows first, between two jobs and last must neither empty
// nor shorten a page while readable jobs follow.
TEST_F(QueueTest, JobsPagesReadPastUnreadableRows) {
  open();
  for (int i = 0; i < 3; ++i) wait_for(start());
  auto all = host().jobs_page(std::nullopt, 100);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  auto& catalog = *host().inner()->catalog;
  // The ids are chosen for their sort order. "0-broken" comes first, the second job's id with a
  // suffix falls right behind that job, and "~" sorts after ASCII letters and digits, so the last
  // one closes the list.
  for (const std::string& id :
       std::vector<std::string>{"0-broken", (*all)[1].job_id + "-broken", "~broken"}) {
    ASSERT_TRUE(catalog.save_job(id, vorlane_model::json::Value::object()));
  }
  std::vector<std::string> expected;
  for (const auto& job : *all) expected.push_back(job.job_id);
  auto one = host().jobs_page(std::nullopt, 1);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u) << "a damaged first row does not empty the page";
  EXPECT_EQ(one->front().job_id, expected[0]);
  // Filling two places and looking one job ahead means reading past the damaged first row and the
  // one behind the second job.
  auto two = host().jobs_page(std::nullopt, 2);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u) << "a damaged row between two jobs does not shorten the page";
  EXPECT_EQ(two->back().job_id, expected[1]);
  // After the second job come a damaged row, the third job and another damaged row, so a limit of
  // five yields one job.
  auto rest = host().jobs_page(expected[1], 5);
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->size(), 1u);
  EXPECT_EQ(rest->front().job_id, expected[2]);
}

}  // namespace
}  // namespace vorlane_host::testing

namespace vorlane_host::testing {
namespace {

// A catalog that refuses to record any job as failed or cancelled.
void refuse_final_updates(const std::filesystem::path& root, bool refuse) {
  // This is a connection of its own to the library file, beside the one the engine has open; the
  // trigger lives in the database and so binds the engine's writes too.
  auto db = vorlane_storage::sqlite::Connection::open(root / "library.sqlite");
  ASSERT_TRUE(db);
  // ABORT undoes the update, so the row keeps its earlier stage. Updates to other stages still
  // pass, which lets the job get as far as its failure. Calls must alternate between true and
  // false, since creating the trigger twice or dropping a missing one is an SQL error.
  ASSERT_TRUE(
      db->execute_batch(refuse ? "CREATE TRIGGER refuse_end BEFORE UPDATE ON jobs "
                                 "WHEN json_extract(NEW.data,'$.stage') IN ('failed','cancelled') "
                                 "BEGIN SELECT RAISE(ABORT,'refused'); END;"
                               : "DROP TRIGGER refuse_end;"));
}

// Sets up a job whose failure is known in memory but missing from the catalog. The trigger needs
// an existing jobs table and must be in place before the import can fail, so it is made between
// opening and starting.
class UnsavedFailureTest : public EngineTest {
 protected:
  // Opens the engine and starts an import that fails at `step` while the
  // catalog refuses to record the failure.
  std::string start_failing_unsaved(const std::string& step) {
    ImportScript failing;
    failing.fail_at = step;
    executor_->set_script(failing);
    open();
    refuse_final_updates(root_, true);
    return start();
  }
};

TEST_F(UnsavedFailureTest, AFailureThatCannotBeSavedStillShowsAsFailed) {
  auto job_id = start_failing_unsaved("entries");
  auto shown = wait_for(job_id);
  EXPECT_EQ(shown.stage, JobStage::failed) << "never left looking as if it ran";
  ASSERT_TRUE(shown.error);
  EXPECT_EQ(shown.error->code, "scripted_failure");
  auto page = host().jobs_page(std::nullopt, 10);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ(page->front().stage, JobStage::failed);
  // load_job shows the catalog's side: the refused update left the record in an unfinished stage,
  // although the host answers failed.
  auto stored = host().inner()->load_job(job_id);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(vorlane_model::jobs::is_unfinished(stored->snapshot.stage));
  // Closing drops the failure kept in memory. With the trigger gone, the next opening finds just
  // the unfinished record and can write a final stage to it.
  close();
  refuse_final_updates(root_, false);
  open();
  EXPECT_EQ(wait_for(job_id).stage, JobStage::interrupted) << "recovery records it";
}

// The job shown failed from memory is failed for retrying and clearing too,
// not only for looking at; acting on it stores the failure first.
TEST_F(UnsavedFailureTest, AFailureKeptInMemoryCanBeRetriedOrCleared) {
  struct Case {
    std::string name;
    // outcome reduces the answers of both actions to a plain success or error, so that one
    // signature fits the table.
    std::function<vorlane_model::error::Result<void>(Host&, const std::string&)> act;
    JobStage settled;
  };
  // A retry runs the import again and ends ready. Clearing runs nothing, so the job stays failed,
  // but now in the catalog as well.
  const std::vector<Case> cases = {
      {"retry", [](Host& host, const std::string& id) { return outcome(host.retry_job(id)); },
       JobStage::ready},
      {"clear",
       [](Host& host, const std::string& id) { return outcome(host.clear_job_artifacts(id)); },
       JobStage::failed},
  };
  for (const auto& c : cases) {
    auto job_id = start_failing_unsaved("complete");
    ASSERT_EQ(wait_for(job_id).stage, JobStage::failed) << c.name;
    // The catalog must accept final stages again before the action, which begins by storing the
    // failure. The script is emptied too, or a retry would fail at the same step.
    refuse_final_updates(root_, false);
    executor_->set_script({});
    auto acted = c.act(host(), job_id);
    if (!acted) {
      ADD_FAILURE() << c.name << " " << acted.error();
      // The engine is closed on this path as well, because the next case opens it anew.
      close();
      continue;
    }
    EXPECT_EQ(wait_for(job_id).stage, c.settled) << c.name;
    auto stored = host().inner()->load_job(job_id);
    ASSERT_TRUE(stored) << c.name;
    EXPECT_EQ(stored->snapshot.stage, c.settled) << c.name << ": the catalog agrees";
    close();
  }
}

}  // namespace
}  // namespace vorlane_host::testing
