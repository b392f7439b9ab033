/*
 * Moves a whole profile to another folder and checks what holds on either side of the commit step.
 * A finished move has committed once, has copied the packages byte for byte and leaves the open
 * engine refusing writes; a refused or failed one has committed nothing and leaves nothing at the
 * target. The move needs an idle engine, so the tests let the worker finish before they relocate.
 * File contents are taken before a move and compared afterwards, for the old profile as well as
 * the new one.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <iterator>
#include <map>

#include "engine_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_host::testing {
namespace {

namespace stdfs = std::filesystem;
using vorlane_model::error::Result;

// Every regular file under `root` (relative path to its bytes).
std::map<std::string, std::string> file_contents(const stdfs::path& root) {
  // Keys are relative to `root`, so the maps of two profiles can be compared directly:
  // `packages/a/v1/manifest.json` under either one becomes `a/v1/manifest.json`. Empty folders do
  // not show up, and a missing root looks the same as an empty one.
  std::map<std::string, std::string> out;
  if (!stdfs::exists(root)) return out;
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    out[entry.path().lexically_relative(root).string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// Counts the entries with the prefix of a move in progress; a missing parent counts as none, since
// the iterator would throw on it.
std::size_t relocation_leftovers(const stdfs::path& parent) {
  std::size_t count = 0;
  if (!stdfs::exists(parent)) return 0;
  for (const auto& entry : stdfs::directory_iterator(parent))
    count += entry.path().filename().string().starts_with(".vorlane-relocate-");
  return count;
}

class HostRelocationTest : public EngineTest {
 protected:
  Result<void> relocate() { return host().relocate_profile(target_, commit_); }
  // A job's record turns ready a moment before the worker lets the job go.
  std::pair<std::string, std::string> import_and_settle() {
    auto imported = import_ready();
    // Taking the worker's mutex waits until the worker has let go of the job. Without it, a move
    // started right away could still be refused as busy.
    std::lock_guard idle(host().inner()->worker_mutex);
    return imported;
  }

  // The refusal leaves everything as it was: nothing committed, nothing at
  // the target, writes still allowed.
  void expect_refused(const Result<void>& moved, const std::string& code,
                      const std::string& message) {
    // This must come first: error() may be read only when there is no value. The zero commits
    // below also mean that the helper fits only before the first successful move.
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, code);
    EXPECT_EQ(moved.error().message, message);
    EXPECT_EQ(commits_, 0);
    EXPECT_FALSE(stdfs::exists(target_));
  }

  // The fixture does not create the parent `chosen`, so the move has to cope with its absence.
  stdfs::path target_ = folder_ / "chosen/profile";
  int commits_ = 0;
  profile_upgrade::CommitStep commit_ = [this]() -> Result<void> {
    ++commits_;
    return {};
  };
};

TEST_F(HostRelocationTest, RefusedWhileAJobOrAnExportRuns) {
  Latch latch;
  std::promise<void> held;
  ImportScript holding;
  holding.hold = &latch;
  holding.on_held = [&] { held.set_value(); };
  executor_->set_script(holding);
  open();
  auto job_id = start();
  // Waits until the importer itself reports that it is held, so the refusal below meets a job that
  // is really running.
  held.get_future().wait();
  expect_refused(relocate(), "core_jobs_active", "Фоновая задача ещё выполняется");
  latch.open();
  EXPECT_EQ(wait_for(job_id).stage, JobStage::ready);
  { std::lock_guard idle(host().inner()->worker_mutex); }

  auto begun = host().begin_export();
  ASSERT_TRUE(begun);
  // The export counts as running for as long as this object lives; reset() ends it.
  std::optional<ExportActivity> activity(std::move(*begun));
  expect_refused(relocate(), "core_jobs_active", "Дождитесь завершения экспорта");
  activity.reset();

  // No worker is busy with this record, but a queued job in the catalog is enough to block the
  // move.
  save(*host().inner(), crafted_job("waiting", "v1", JobStage::queued));
  expect_refused(relocate(), "core_jobs_active", "Дождитесь завершения фоновых задач");
  EXPECT_TRUE(host().set_dictionary_favorite("x", false)) << "writes stay allowed";
}

TEST_F(HostRelocationTest, RefusedWhileWritesArePaused) {
  open();
  ASSERT_TRUE(host().pause_for_update());
  expect_refused(relocate(), "core_update_prepared",
                 "Запись остановлена для подготовленного обновления Core");
  // The same move now succeeds, which shows that the pause was all that stood in its way.
  host().resume_after_update();
  ASSERT_TRUE(relocate());
}

TEST_F(HostRelocationTest, AMoveCommitsAndThenRefusesEveryWrite) {
  open();
  keeper_ = import_and_settle();
  // A failed job is a finished one and does not block the move, unlike the queued record in the
  // test above.
  save(*host().inner(), crafted_job("done", "v1", JobStage::failed));
  auto before = file_contents(root_ / "packages");
  auto moved = relocate();
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(commits_, 1);
  EXPECT_EQ(file_contents(target_ / "packages"), before);
  EXPECT_EQ(file_contents(root_ / "packages"), before) << "the old profile stays";

  // A finished move answers with the same code as a pause for an update.
  const std::string paused = "core_update_prepared";
  // The selection is unknown as well, yet the pause is what gets reported, so it is checked first.
  EXPECT_EQ(host().start_import(request("no-such-selection")).error().code, paused);
  EXPECT_EQ(host().edit_dictionary(keeper_.first, "n", "d").error().code, paused);
  EXPECT_EQ(host().save_group("g", "Group", {keeper_.first}).error().code, paused);
  EXPECT_EQ(host().set_dictionary_favorite(keeper_.first, true).error().code, paused);
  EXPECT_EQ(host().relocate_profile(folder_ / "again", commit_).error().code, paused);
  EXPECT_EQ(commits_, 1);
  EXPECT_FALSE(stdfs::exists(folder_ / "again"));
  EXPECT_TRUE(host().jobs_page(std::nullopt, 10)) << "reads go on";

  // The new profile opens on its own and holds the whole library.
  close();
  // open() and check_library both work from `root_`, so this points them at the copy.
  root_ = target_;
  open();
  check_library("moved", keeper_);
}

TEST_F(HostRelocationTest, AFailingCommitRemovesTheCopyAndKeepsWritesAllowed) {
  open();
  keeper_ = import_and_settle();
  int attempts = 0;
  // A commit step of its own, so that `commits_` stays at zero and `attempts` shows it was called
  // just once.
  auto moved = host().relocate_profile(target_, [&]() -> Result<void> {
    ++attempts;
    return vorlane_model::error::fail("working_folder_write_failed",
                                      "Не удалось сохранить рабочую папку");
  });
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, "working_folder_write_failed");
  EXPECT_EQ(attempts, 1);
  EXPECT_FALSE(stdfs::exists(target_));
  EXPECT_EQ(relocation_leftovers(target_.parent_path()), 0u);
  EXPECT_TRUE(host().set_dictionary_favorite(keeper_.first, true));
  EXPECT_TRUE(relocate()) << "a retry succeeds";
}

// Each file-system call of a relocation fails in turn: a failed move leaves
// nothing at the target and the writes allowed, a finished one is
// committed, and the old profile stays whole throughout.
TEST_F(HostRelocationTest, TheOldProfileSurvivesEachFailedCall) {
  vorlane_testing::FaultFileSystem faults;
  // Installed before open(), so the engine runs on the faulty file system from the start.
  vorlane_model::fs::ScopedFileSystem installed(faults);
  open();
  keeper_ = import_and_settle();
  const auto before = file_contents(root_ / "packages");
  // Undoes a finished move, so that the next round again starts with writes allowed and no target.
  const auto forget_move = [&] {
    host().resume_after_update();
    stdfs::remove_all(target_);
  };
  // A move without faults counts the calls. If it makes 40, the loop below runs 40 moves and fails
  // call 1, then call 2, up to call 40.
  faults.clear_records();
  ASSERT_TRUE(relocate());
  const std::size_t count = faults.calls();
  ASSERT_GT(count, 0u);
  forget_move();
  for (std::size_t nth = 1; nth <= count; ++nth) {
    const std::string label = "call #" + std::to_string(nth);
    // The counter keeps growing over the rounds, so each one compares with its own starting value.
    const int commits = commits_;
    faults.fail_call(nth, EIO);
    auto moved = relocate();
    // Cleared before the checks, so that a fault not yet used up cannot hit the write at the end
    // of the round.
    faults.clear_faults();
    EXPECT_EQ(relocation_leftovers(target_.parent_path()), 0u) << label;
    EXPECT_EQ(file_contents(root_ / "packages"), before) << label;
    // A failed call need not fail the move; if it went through, it must be committed and complete.
    if (moved) {
      EXPECT_EQ(commits_, commits + 1) << label;
      EXPECT_EQ(file_contents(target_ / "packages"), before) << label;
      forget_move();
      continue;
    }
    EXPECT_EQ(commits_, commits) << label;
    EXPECT_FALSE(stdfs::exists(target_)) << label;
    // Odd calls clear the flag and even calls set it, so neighbouring failed rounds write
    // different values.
    EXPECT_TRUE(host().set_dictionary_favorite(keeper_.first, nth % 2 == 0)) << label;
  }
  // Reopening shows that the old profile is whole on disk too, not just in the running engine.
  close();
  open();
  check_library("after the faults", keeper_);
}

}  // namespace
}  // namespace vorlane_host::testing
