/*
 * Checks when a stored job may run again and what is left on its record when it may not. Most
 * tests craft a job, save it straight into the store and ask the host to retry it by id; the host
 * then answers with an error code or queues the job for the worker. The scripted importer decides
 * how a run goes, and its run counter shows whether it was used.
 */
#include <gtest/gtest.h>

#include <future>

#include "engine_fixture.hpp"
#include "vorlane_model/fs/file_digest.hpp"

namespace vorlane_host::testing {
namespace {

class RetryTest : public EngineTest {
 protected:
  // The host is given only the id, so the record has to be in the store before the call.
  vorlane_model::error::Result<std::string> retry(const jobs::StoredJob& job) {
    save(*host().inner(), job);
    return host().retry_job(job.snapshot.job_id);
  }
};

TEST_F(RetryTest, RefusalsByStageAndLibrary) {
  open();
  auto [dict, v1] = import_ready();
  auto [same, v2] = import_ready(dict);
  ASSERT_EQ(same, dict);
  struct Case {
    std::string name;
    jobs::StoredJob job;
    std::string code;
    std::string message;
  };
  auto gone = crafted_job("gone", "v9");
  gone.base_version = "v8";
  auto conflict = crafted_job(dict, "vX");
  conflict.base_version = "v0";
  // By now v2 is active. A job for v1 therefore comes too late, `gone` updates a dictionary the
  // library does not have, and `conflict` builds on v0 although v2 is in place.
  std::vector<Case> cases = {
      {"running", crafted_job(dict, "vA", JobStage::indexing_fts), "job_running",
       "Задача ещё выполняется"},
      {"ready", crafted_job(dict, "vB", JobStage::ready), "job_not_retryable",
       "Задача уже завершена"},
      {"superseded", crafted_job(dict, v1), "version_superseded",
       "Словарь уже обновлён другой задачей; повтор старой версии не выполняется"},
      {"removed", gone, "dictionary_not_found", "Словарь для обновления удалён"},
      {"conflict", conflict, "version_conflict",
       "После подготовки пакета словарь изменился; выполните новый импорт"},
  };
  // Index 4 is the conflict case, the one refused after its package was prepared, so it needs a
  // staged package. Keep the index in step with the list.
  stage_package(*host().inner(), cases[4].job);
  for (const auto& c : cases) {
    auto answer = retry(c.job);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().code, c.code) << c.name;
    EXPECT_EQ(answer.error().message, c.message) << c.name;
  }
}

TEST_F(RetryTest, ChangedSourcesAreRefusedAndRecordedOnTheJob) {
  open();
  auto file = folder_ / "src.dsl";
  write_text(file, "one");
  auto job = crafted_job("fresh", "v1");
  // The recorded size is 3 bytes and "two" is as long as "one", so only the digest can give the
  // change away.
  job.sources = {{file, *vorlane_model::fs::file_sha256(file), 3}};
  write_text(file, "two");
  auto answer = retry(job);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, "source_changed");
  EXPECT_EQ(answer.error().message, "Исходные файлы изменились; выберите их повторно");
  EXPECT_EQ(answer.error().job_id, job.snapshot.job_id);
  auto stored = host().job(job.snapshot.job_id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->stage, JobStage::failed);
  ASSERT_TRUE(stored->error);
  EXPECT_EQ(stored->error->code, "source_changed");
}

TEST_F(RetryTest, FailedImportRunsAgainAndACompletePackageSkipsTheSources) {
  ImportScript failing;
  failing.fail_at = "entries";
  executor_->set_script(failing);
  open();
  auto failed = wait_for(start());
  ASSERT_EQ(failed.stage, JobStage::failed);
  // The default script has no failing step, so the same job can now succeed under its old id.
  executor_->set_script({});
  auto again = host().retry_job(failed.job_id);
  ASSERT_TRUE(again) << again.error();
  auto done = wait_for(failed.job_id);
  EXPECT_EQ(done.stage, JobStage::ready);
  EXPECT_FALSE(done.error);

  // A staged package is published without the importer and without
  // reading the (missing) sources.
  auto staged = crafted_job("staged_dict", "v1", JobStage::interrupted);
  staged.sources = {{"/nonexistent/file", std::string(64, '0'), 1}};
  stage_package(*host().inner(), staged);
  // Read just before the retry: an unchanged count afterwards proves that the importer was not
  // called.
  const int runs = executor_->runs();
  ASSERT_TRUE(retry(staged));
  EXPECT_EQ(wait_for(staged.snapshot.job_id).stage, JobStage::ready);
  EXPECT_EQ(executor_->runs(), runs);
}

TEST_F(RetryTest, RebuildRetrySkipsEveryCheck) {
  open();
  auto rebuild = crafted_job("", "", JobStage::failed);
  rebuild.snapshot.kind = vorlane_model::jobs::JobKind::rebuild_search;
  rebuild.import_binding.reset();
  rebuild.source.reset();
  ASSERT_TRUE(retry(rebuild));
  EXPECT_EQ(wait_for(rebuild.snapshot.job_id).stage, JobStage::ready);
}

TEST_F(RetryTest, RetryIntoAFullQueueLeavesTheJobFailedAndRetryable) {
  Latch latch;
  std::promise<void> held;
  ImportScript holding;
  holding.hold = &latch;
  holding.on_held = [&] { held.set_value(); };
  executor_->set_script(holding);
  open();
  start();
  // Waits until the worker is inside the first run. Before that, the job could still take up a
  // place in the queue and the count below would be off by one.
  held.get_future().wait();
  // The held run works on its own copy of the script, so this changes only the runs after it.
  executor_->set_script({});
  // One job is running and 32 are waiting, which leaves no place for the retry.
  for (int i = 0; i < 32; ++i) start();
  auto job = crafted_job("full", "v1");
  auto answer = retry(job);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, "queue_full");
  auto stored = host().job(job.snapshot.job_id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->stage, JobStage::failed) << "never left queued outside the queue";
  EXPECT_EQ(stored->error->code, "queue_full");
  // The held run uses `latch` and `held`, which are locals of this test, so it is released and the
  // engine closed before they go out of scope.
  latch.open();
  close();
}

}  // namespace
}  // namespace vorlane_host::testing
