/*
 * Breaks a DSL export at many points and checks that the destination afterwards holds either the
 * whole result or nothing. SetUp makes a reference export of the same package, whose files serve
 * as the expected bytes. The tests then fail single file system calls, limit the bytes that can be
 * written, or kill a child process at a named step. After a failed call or a kill,
 * export_recovery::recover cleans up from the journal before the destination is judged.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "export_fixture.hpp"
#include "vorlane_desktop/export_recovery/export_journal.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_desktop::export_jobs::testing {
namespace {

class ExportDurabilityTest : public ExportFixture {
 protected:
  void SetUp() override {
    ExportFixture::SetUp();
    // The reference has a destination and a journal of its own, so reset_folders does not touch
    // it.
    auto made = export_package(ExportTarget::dsl(), package_, reference_, std::nullopt,
                               folder_ / "reference-journal", {}, [](std::uint32_t) {});
    ASSERT_TRUE(made) << made.error();
    reference_result_ = *made;
  }

  // Just the destination is made again. The journal folder stays missing, so a run starts without
  // records of the run before.
  void reset_folders() {
    stdfs::remove_all(destination_);
    stdfs::remove_all(journal_);
    stdfs::create_directories(destination_);
  }

  // The destination holds nothing, or exactly the whole result.
  void expect_whole_or_nothing(const std::string& label) {
    const auto names = names_in(destination_);
    if (names.empty()) return;
    ASSERT_EQ(names, std::vector<std::string>{"Test Dict"}) << label;
    const auto result = destination_ / "Test Dict";
    // The names are compared before the bytes, so a missing or an extra file is reported as such.
    ASSERT_EQ(names_in(result), names_in(reference_result_)) << label;
    for (const auto& name : names_in(result))
      EXPECT_EQ(dsl_export::testing::read_bytes(result / name),
                dsl_export::testing::read_bytes(reference_result_ / name))
          << label << ": " << name;
  }

  // folder_ belongs to the base class and is therefore ready when this initializer runs, which is
  // before SetUp needs the path.
  stdfs::path reference_ = [this] {
    stdfs::create_directories(folder_ / "reference");
    return folder_ / "reference";
  }();
  stdfs::path reference_result_;
};

TEST_F(ExportDurabilityTest, EveryFailedCallLeavesNothingPublishedOrACleanableJournal) {
  vorlane_testing::FaultFileSystem counter;
  {
    // A run without faults counts the calls, which gives the loop its range. The block puts the
    // former file system back before the loop begins.
    vorlane_model::fs::ScopedFileSystem installed(counter);
    ASSERT_TRUE(run_export(ExportTarget::dsl()));
  }
  const std::size_t calls = counter.calls();
  ASSERT_GT(calls, 20u);
  std::set<std::string> codes;
  for (std::size_t nth = 1; nth <= calls; ++nth) {
    reset_folders();
    const std::string label = "call " + std::to_string(nth);
    vorlane_testing::FaultFileSystem faults;
    faults.fail_call(nth, EIO);
    // Declared outside the block so that the outcome outlives the fault file system. The checks
    // and the recovery then run without injected failures.
    std::optional<vorlane_model::error::Result<stdfs::path>> outcome;
    {
      vorlane_model::fs::ScopedFileSystem installed(faults);
      outcome = run_export(ExportTarget::dsl());
    }
    if (!*outcome) {
      codes.insert(outcome->error().code);
      // A failed export may leave its hidden work folder behind, but no folder under the final
      // name. An outcome without an error is let through here and judged by its files below.
      EXPECT_TRUE(names_in(destination_).empty() ||
                  names_in(destination_).front().starts_with(".vorlane-export-"))
          << label << ": " << outcome->error();
    }
    export_recovery::recover(journal_);
    expect_whole_or_nothing(label);
    for (const auto& name : names_in(destination_))
      EXPECT_FALSE(name.starts_with(".vorlane-export-")) << label;
    // A journal may stay only when its own deletion failed, after its folder
    // had gone; the clean-up then leaves it be.
    const auto recorded = faults.recorded_calls();
    if (!names_in(journal_).empty()) {
      // nth counts from 1 and the records from 0, so call 1 is recorded[0].
      ASSERT_LT(nth - 1, recorded.size()) << label;
      EXPECT_EQ(recorded[nth - 1].kind, vorlane_model::fs::FsCall::unlink)
          << label << ": " << recorded[nth - 1].path;
    }
    if (names_in(destination_).size() > 1 && nth - 1 < recorded.size())
      ADD_FAILURE() << label << " failed "
                    << vorlane_model::fs::fs_call_name(recorded[nth - 1].kind) << " "
                    << recorded[nth - 1].path;
  }
  // Guards against a loop in which no injected error ever came back to the caller.
  EXPECT_TRUE(codes.contains("io_error"));
}

TEST_F(ExportDurabilityTest, RunningOutOfSpaceInTheDslWrite) {
  vorlane_testing::FaultFileSystem counter;
  {
    vorlane_model::fs::ScopedFileSystem installed(counter);
    ASSERT_TRUE(run_export(ExportTarget::dsl()));
  }
  const std::uint64_t total = counter.bytes_written();
  // Nothing at all, a part, and one byte too few: a total of 900 gives 0, 300 and 899. Even the
  // last budget has to fail, as the full run needs every byte.
  for (std::uint64_t budget : {std::uint64_t{0}, total / 3, total - 1}) {
    reset_folders();
    vorlane_testing::FaultFileSystem faults;
    faults.fail_writes_after(budget);
    std::optional<vorlane_model::error::Result<stdfs::path>> outcome;
    {
      vorlane_model::fs::ScopedFileSystem installed(faults);
      outcome = run_export(ExportTarget::dsl());
    }
    ASSERT_FALSE(*outcome) << budget;
    // The code depends on whether the dictionary or the archive was being written when the space
    // ran out.
    EXPECT_TRUE(outcome->error().code == "disk_full" ||
                outcome->error().code == "export_archive_failed")
        << outcome->error();
    // recover is not called here: when space runs out, the export has to clear its own work folder
    // and journal.
    EXPECT_TRUE(names_in(destination_).empty()) << budget;
    expect_no_traces(std::to_string(budget));
  }
}

// The child runs one export and is killed at `step`; it never returns into
// the test framework.
[[noreturn]] void export_until(const std::string& step, const PackageToExport& package,
                               const stdfs::path& destination, const stdfs::path& journal) {
  vorlane_testing::FaultFileSystem faults;
  vorlane_model::fs::ScopedFileSystem installed(faults);
  faults.stop_at_step(step);
  auto outcome = export_package(ExportTarget::dsl(), package, destination, std::nullopt, journal,
                                {}, [](std::uint32_t) {});
  // _exit skips destructors, exit handlers and the rest of the copied test program. Reaching it at
  // all means the step was not met, and 0 or 3 then tells whether the export succeeded.
  _exit(outcome ? 0 : 3);
}

TEST_F(ExportDurabilityTest, KilledAtEveryStepLeavesTheWholeResultOrNothing) {
  const std::vector<std::string> steps = {"export.journal.recorded", "export.pair.written",
                                          "export.pair.flushed", "export.published",
                                          "export.work.removed"};
  for (const auto& step : steps) {
    reset_folders();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) export_until(step, package_, destination_, journal_);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // SIGKILL lets no clean-up code run in the child. A normal exit would mean that the step's
    // name no longer occurs, and the case would prove nothing.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << step << " was never reached (status " << status << ")";
    // The parent has no knowledge of the child's progress, so the journal on disk is all that
    // recovery can work from.
    export_recovery::recover(journal_);
    expect_whole_or_nothing(step);
    expect_no_traces(step);
  }
}

}  // namespace
}  // namespace vorlane_desktop::export_jobs::testing
