/*
 * Checks when the host may stop its writes for an update, and what stays refused until it resumes.
 * A pause fails while an export, a running job or an unfinished job record exists; once it holds,
 * guarded writes fail with one common code and reads go on. Quiescing adds a profile backup before
 * the pause. The last test applies the same rule to removing modules, which must first learn which
 * of them stored jobs still need.
 */
#include <gtest/gtest.h>

#include <future>

#include "engine_fixture.hpp"
#include "vorlane_host/import_executor/unavailable_import_executor.hpp"
#include "vorlane_host/profile/backup.hpp"

namespace vorlane_host::testing {
namespace {

TEST_F(EngineTest, PausesRefuseWhileAnythingIsActive) {
  open();
  // A finished job does not keep the pause away.
  save(*host().inner(), crafted_job("done", "v1", JobStage::failed));
  ASSERT_TRUE(host().pause_for_update());
  // Pauses do not nest: a second one is refused with the same code as a write, and one resume is
  // enough to end the first.
  auto second = host().pause_for_update();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, "core_update_prepared");
  EXPECT_EQ(second.error().message, "Запись остановлена для подготовленного обновления Core");
  // Every guarded write is refused meanwhile; reads go on.
  EXPECT_EQ(host().rebuild_search().error().code, "core_update_prepared");
  EXPECT_EQ(host().begin_export().error().code, "core_update_prepared");
  EXPECT_EQ(host().set_dictionary_favorite("x", false).error().code, "core_update_prepared");
  EXPECT_TRUE(host().jobs_page(std::nullopt, 10));
  host().resume_after_update();
  host().resume_after_update();  // harmless without a pause
  ASSERT_TRUE(host().pause_for_update());
  host().resume_after_update();

  // A running export.
  auto begun = host().begin_export();
  ASSERT_TRUE(begun);
  // The activity object stands for the running export. Keeping it in an optional lets the test end
  // the export by destroying it.
  std::optional<ExportActivity> activity(std::move(*begun));
  EXPECT_EQ(host().active_exports(), 1u);
  auto busy = host().pause_for_update();
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code, "core_jobs_active");
  EXPECT_EQ(busy.error().message, "Дождитесь завершения экспорта");
  activity.reset();
  EXPECT_EQ(host().active_exports(), 0u);

  // An unfinished record, even with the worker idle.
  auto queued = crafted_job("waiting", "v1", JobStage::queued);
  save(*host().inner(), queued);
  auto waiting = host().pause_for_update();
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error().message, "Дождитесь завершения фоновых задач");
}

// The version given here is the one the backup receipt must repeat.
vorlane_module_contracts::compatibility::CoreCapabilities test_capabilities() {
  return *vorlane_module_contracts::compatibility::CoreCapabilities::v1("1.4.0",
                                                                        "x86_64-linux-gnu");
}

TEST_F(EngineTest, QuiescingBacksUpTheProfileBeforeItPauses) {
  open();
  auto [dict, version] = import_ready();
  // The opening's search rebuild and the import settle, then the worker
  // lets go of its lock.
  auto recorded = host().jobs_page(std::nullopt, 100);
  ASSERT_TRUE(recorded) << recorded.error();
  // An unfinished job would make the quiescing fail, so each recorded job is waited for first,
  // including those the test did not start itself.
  for (const auto& job : *recorded) wait_for(job.job_id);
  { std::lock_guard idle(host().inner()->worker_mutex); }
  profile_upgrade::BackupOptions options;
  options.backup_root = folder_ / "backups";

  // Refusals leave writes running.
  auto begun = host().begin_export();
  ASSERT_TRUE(begun);
  std::optional<ExportActivity> activity(std::move(*begun));
  auto exporting = host().quiesce_for_update(test_capabilities(), options);
  ASSERT_FALSE(exporting);
  EXPECT_EQ(exporting.error().message, "Дождитесь завершения экспорта");
  activity.reset();
  auto cramped = options;
  // Pretends that no space is free, so the backup is refused before it can succeed.
  cramped.available_space = 0;
  auto no_room = host().quiesce_for_update(test_capabilities(), cramped);
  ASSERT_FALSE(no_room);
  EXPECT_EQ(no_room.error().code, "backup_space_insufficient");
  // This write succeeds, which shows that neither refusal left the pause behind.
  ASSERT_TRUE(host().set_dictionary_favorite(dict, true));

  auto backup = host().quiesce_for_update(test_capabilities(), options);
  ASSERT_TRUE(backup) << backup.error();
  // The backup lands in a folder of its own, named by its id, below the chosen root.
  EXPECT_EQ(backup->folder, folder_ / "backups" / backup->receipt.backup_id);
  EXPECT_TRUE(std::filesystem::is_regular_file(backup->folder / "backup.json"));
  EXPECT_EQ(backup->receipt.core_version, "1.4.0");
  EXPECT_EQ(backup->receipt.packages,
            (std::vector<profile_upgrade::ProfilePackageRef>{{dict, version}}));
  // Success ends in a pause, unlike the refusals above, so the write that passed before is now
  // turned away until the host resumes.
  EXPECT_EQ(host().set_dictionary_favorite(dict, false).error().code, "core_update_prepared");
  auto again = host().quiesce_for_update(test_capabilities(), options);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, "core_update_prepared");
  host().resume_after_update();
  EXPECT_TRUE(host().set_dictionary_favorite(dict, false));
}

TEST_F(EngineTest, APauseFailsWhileTheWorkerRunsAJob) {
  // Latch and promise are locals, so the test must see the import through to its end before it
  // returns.
  Latch latch;
  std::promise<void> held;
  ImportScript holding;
  holding.hold = &latch;
  holding.on_held = [&] { held.set_value(); };
  executor_->set_script(holding);
  open();
  auto job_id = start();
  // Without this wait the pause could come before the worker has begun, and meet a queued job
  // instead of a running one.
  held.get_future().wait();
  auto busy = host().pause_for_update();
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code, "core_jobs_active");
  EXPECT_EQ(busy.error().message, "Фоновая задача ещё выполняется");
  // The refused pause left the job untouched: freed from the latch, it still ends ready.
  latch.open();
  EXPECT_EQ(wait_for(job_id).stage, JobStage::ready);
}

TEST_F(EngineTest, DurableModuleRefsAndRemoval) {
  open();
  auto ready = import_ready();
  (void)ready;
  // Both jobs have failed, yet a stored job may be retried and so its module still counts as
  // needed. The legacy binding names no module and adds nothing to the set.
  auto pinned = crafted_job("pinned", "v1", JobStage::failed);
  auto legacy = crafted_job("legacy", "v1", JobStage::failed);
  legacy.import_binding = legacy_import_binding();
  for (const auto* job : {&pinned, &legacy}) save(*host().inner(), *job);
  auto refs = host().durable_module_refs();
  ASSERT_TRUE(refs) << refs.error();
  // Several job records lead to a single entry, since the result is a set of modules and not a
  // list of jobs.
  ASSERT_EQ(refs->size(), 1u);
  EXPECT_EQ(*refs->begin(), std::get<0>(test_binding().variant).module_ref);
  std::set<vorlane_module_contracts::manifest::ModuleRef> handed;
  // The callback stands in for the module manager and receives the modules that must stay, the
  // same set that durable_module_refs answers.
  ASSERT_TRUE(host().coordinate_module_removal([&](const auto& set) {
    handed = set;
    return vorlane_model::error::Result<void>();
  }));
  EXPECT_EQ(handed, *refs);
  // A removal while writes are paused never reaches the module manager.
  ASSERT_TRUE(host().pause_for_update());
  // The flag tells a refusal before the callback from an error returned after it had run.
  bool called = false;
  auto refused = host().coordinate_module_removal([&](const auto&) {
    called = true;
    return vorlane_model::error::Result<void>();
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "core_update_prepared");
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace vorlane_host::testing
