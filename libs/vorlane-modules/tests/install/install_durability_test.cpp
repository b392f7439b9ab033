// Installations and removals under file-system faults and killed at each
// named step: on reopen the active set is the previous one or the next one
// and verifies, nothing is left in staging/ or as a partial download, and
// the operation can be run again.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>

#include "../download/download_fixture.hpp"
#include "install_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_modules/download/admit.hpp"
#include "vorlane_modules/installer/install_steps.hpp"
#include "vorlane_modules/package/extract_verified.hpp"
#include "vorlane_modules/store/store.hpp"
#include "vorlane_storage/sqlite/connection.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_modules::install::testing {
namespace {

using vorlane_model::fs::FsCall;
using vorlane_model::fs::ScopedFileSystem;
using vorlane_testing::FaultFileSystem;

// Runs one update plan over and over, each time on a fresh copy of a prepared root, and checks
// after a fault or a kill what a reopened manager finds. The parent must have its manager closed
// whenever a root is copied or handed to a child.
class InstallDurability : public ManagerTest {
 protected:
  // A root with alpha 1.0.0 active and, in its cache, alpha 2.0.0 and beta
  // 1.0.0, which the plan under test activates together.
  void SetUp() override {
    // The template is built through the normal manager and closed again before the first copy, so
    // that the rounds copy a root at rest. Since the copies start from the same active set, plan_
    // stays valid for all of them.
    root_ = template_root();
    open();
    const auto old = make({"ru.brindlow.alpha", "1.0.0"});
    ASSERT_TRUE(activate({old}));
    next_ = {make({"ru.brindlow.alpha", "2.0.0"}), make({"ru.brindlow.beta", "1.0.0"})};
    plan_ = plan_to(next_);
    close();
  }

  [[nodiscard]] stdfs::path template_root() const { return folder_ / "template"; }

  // Each round starts from its own copy of the template.
  void fresh_root() {
    // The counter gives every round an unused folder, so nothing left by an earlier fault can
    // influence a later one.
    root_ = folder_ / ("round-" + std::to_string(round_++));
    stdfs::copy(template_root(), root_, stdfs::copy_options::recursive);
  }

  Result<ActivationReceipt> apply_plan() { return apply(plan_); }

  // The reopened root is settled, and the plan can run (again) on it.
  void expect_settled(const std::string& when) {
    open();
    // If the open failed there is no manager to ask, and going on would dereference null.
    if (!manager_) return;
    const ModuleSet now = active();
    const bool is_next = now == plan_.next;
    EXPECT_TRUE(is_next || now == plan_.previous) << when;
    // Comparing the sets proves only what the registry says; taking a lease on each active version
    // checks that the version can really be used.
    for (const auto& [id, ref] : now) {
      auto lease = manager().acquire(ref);
      EXPECT_TRUE(lease) << when << ": " << lease.error();
    }
    expect_nothing_left(when);
    // When the next set is already active there is nothing to run again. Otherwise the same
    // packages must activate without outside repair, which shows that the failure left no obstacle
    // behind.
    if (!is_next) {
      auto again = activate(next_);
      EXPECT_TRUE(again) << when << ": " << again.error();
      EXPECT_EQ(active(), plan_.next) << when;
    }
    close();
  }

  void expect_nothing_left(const std::string& when) {
    EXPECT_EQ(names_in(root() / "staging"), std::set<std::string>{}) << when;
    for (const std::string& name : names_in(root() / "downloads")) {
      EXPECT_TRUE(name.ends_with(".vlmod")) << when << ": " << name;
    }
  }

  // Runs `operation` in a child killed at `step`; true when it was.
  bool killed_at(const std::string& step, const std::function<void()>& operation) {
    // The child opens its own manager after the fork, because an SQLite connection must not be
    // carried across one. The fault layer goes in after the open, so the step counts only within
    // the operation. An operation that never reaches the step ends in a normal exit, and the
    // result is false.
    const pid_t child = ::fork();
    if (child == 0) {
      auto opened = ModuleManager::open(root(), package::testing::trusted_store(),
                                        package::testing::capabilities());
      if (!opened) ::_exit(2);
      // Stored in the member because the operation reaches the manager through the fixture.
      manager_ = std::move(*opened);
      FaultFileSystem faults;
      faults.stop_at_step(step);
      ScopedFileSystem installed(faults);
      operation();
      ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  std::vector<WrittenPackage> next_;
  UpdatePlan plan_;
  int round_ = 0;
};

// Which call to fail: the n-th of one kind, or of any kind.
struct Selection {
  // Empty stands for any kind; for example, an empty kind with nth 7 is described as "any call 7".
  std::optional<FsCall> kind;
  std::size_t nth;
};

std::string describe(const Selection& selection) {
  return std::string(selection.kind ? vorlane_model::fs::fs_call_name(*selection.kind) : "any") +
         " call " + std::to_string(selection.nth);
}

TEST_F(InstallDurability, EachFailedCallLeavesThePreviousOrTheNextSet) {
  std::vector<Selection> selections;
  fresh_root();
  open();
  {
    // The counting layer is installed after the open, just as the failing layer is below, so the
    // n-th call counted here lines up with the n-th call failed there.
    FaultFileSystem counting;
    ScopedFileSystem installed(counting);
    ASSERT_TRUE(apply_plan());
    for (std::size_t nth = 1; nth <= counting.calls(); ++nth) selections.push_back({{}, nth});
  }
  close();
  ASSERT_GT(selections.size(), 20U);
  for (const Selection& selection : selections) {
    fresh_root();
    open();
    {
      FaultFileSystem faults;
      // The outcome is dropped on purpose: a fault before the commit keeps the previous set and a
      // later one may leave the next. What counts is the state found on reopening.
      faults.fail_call(selection.nth, EIO, selection.kind);
      ScopedFileSystem installed(faults);
      (void)apply_plan();
    }
    close();
    expect_settled(describe(selection));
    // Stops at the first bad round, so one defect is not reported again for each remaining call.
    if (HasFailure()) return;
  }
}

TEST_F(InstallDurability, FullDiskAndFailedFlushesActivateNothing) {
  std::size_t flushes = 0;
  std::uint64_t written = 0;
  fresh_root();
  open();
  {
    FaultFileSystem counting;
    ScopedFileSystem installed(counting);
    ASSERT_TRUE(apply_plan());
    flushes = counting.calls(FsCall::fsync);
    written = counting.bytes_written();
  }
  close();
  ASSERT_GT(flushes, 4U);
  struct Fault {
    std::string name;
    std::function<void(FaultFileSystem&)> arm;
    const char* code;
  };
  std::vector<Fault> faults;
  // Above 2 the three limits below are distinct: 3 bytes give 0, 1 and 2, while 2 bytes would give
  // 0, 1 and 1.
  ASSERT_GT(written, 2U);
  // The disk fills at the first byte, halfway, and with just the final byte missing.
  for (std::uint64_t bytes : {std::uint64_t{0}, written / 2, written - 1}) {
    faults.push_back({"disk full after " + std::to_string(bytes) + " bytes",
                      [bytes](FaultFileSystem& f) { f.fail_writes_after(bytes); }, "disk_full"});
  }
  for (std::size_t nth = 1; nth <= flushes; ++nth) {
    faults.push_back({"flush " + std::to_string(nth),
                      [nth](FaultFileSystem& f) { f.fail_fsync(nth); }, "io_error"});
  }
  for (const Fault& fault : faults) {
    fresh_root();
    open();
    {
      FaultFileSystem faulty;
      fault.arm(faulty);
      ScopedFileSystem installed(faulty);
      auto outcome = apply_plan();
      ASSERT_FALSE(outcome) << fault.name;
      EXPECT_EQ(outcome.error().code, fault.code) << fault.name;
    }
    // Asked of the manager that met the fault, before it is closed, so its own view must be right
    // without the repair a reopen might do.
    EXPECT_EQ(active(), plan_.previous) << fault.name;
    close();
    expect_settled(fault.name);
  }
}

TEST_F(InstallDurability, KilledAtEachStepOfAnInstallation) {
  struct Row {
    const char* step;
    bool committed;  // the kill comes after the commit
  };
  // The two commit steps sit on either side of the switch: a kill just before keeps the previous
  // set, a kill just after leaves the next one.
  const Row rows[] = {
      {package::kExtractPersistedStep, false},
      {installer::kInstallMovedStep, false},
      {installer::kCommitBeforeStep, false},
      {installer::kCommitAfterStep, true},
  };
  for (const Row& row : rows) {
    fresh_root();
    ASSERT_TRUE(killed_at(row.step, [this] { (void)apply_plan(); })) << row.step;
    open();
    // The general check accepts either set, so the one expected for this step is pinned here
    // first.
    EXPECT_EQ(active(), row.committed ? plan_.next : plan_.previous) << row.step;
    close();
    expect_settled(row.step);
  }
}

// The registry refuses the `ready` write that follows the commit, through a
// second connection as a failing disk would: the next set is active, so the
// answer is its receipt, and the row left at `committed` becomes `ready` at
// the next open.
TEST_F(InstallDurability, AReadyStateRefusedAfterTheCommitIsRepairedAtTheNextOpen) {
  const auto side_sql = [this](const std::string& sql) {
    auto side = vorlane_storage::sqlite::Connection::open(root() / "registry.sqlite");
    ASSERT_TRUE(side);
    auto done = side->execute_batch(sql);
    ASSERT_TRUE(done) << done.error().detail;
  };
  fresh_root();
  open();
  Result<ActivationReceipt> outcome = std::unexpected(vorlane_model::error::AppError("none", ""));
  {
    FaultFileSystem faults;
    // The trigger is created at the step after the commit, so the writes before it run
    // undisturbed. It compares with the quotes included because the state is stored as JSON text,
    // and the abort undoes the refused update, leaving the row as it was.
    faults.at_step(installer::kCommitAfterStep, [&] {
      side_sql(
          "CREATE TRIGGER refuse_ready BEFORE UPDATE ON module_operations "
          "WHEN NEW.state='\"ready\"' BEGIN SELECT RAISE(ABORT,'refused'); END;");
    });
    ScopedFileSystem installed(faults);
    outcome = apply_plan();
  }
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(active(), plan_.next);
  EXPECT_EQ(operation_state(outcome->operation_id), "committed");
  // The trigger is stored in the database and would survive the reopen, where it would refuse the
  // repair as well.
  side_sql("DROP TRIGGER refuse_ready;");
  close();
  open();
  EXPECT_EQ(operation_state(outcome->operation_id), "ready");
  EXPECT_EQ(active(), plan_.next);
  // The repair may change the operation's state but must not count as a new activation.
  EXPECT_EQ(manager().snapshot()->revision, outcome->revision);
  close();
  expect_settled("after the repair");
}

// A transfer killed right after its rename leaves the whole package in the
// cache; the next installation admits it without a request.
TEST_F(InstallDurability, KilledAfterADownloadsRename) {
  const WrittenPackage gamma = make({"ru.brindlow.gamma", "1.0.0"}, false);
  // Started before the fork, so the child can use its address while the parent, blocked in the
  // wait, still serves the request.
  auto server = download::testing::start_server();
  server->answer("/gamma", vorlane_http::testing::ScriptedAnswer{.body = file_bytes(gamma.path)});
  CatalogEntry entry = gamma.entry;
  entry.url = server->url("/gamma");
  fresh_root();
  const bool killed = killed_at(download::kDownloadRenamedStep, [&] {
    UpdatePlan plan;
    plan.download_bytes = entry.archive_bytes;
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // An exit code instead of a kill makes killed_at return false, so a failed setup is not
    // mistaken for the expected kill.
    if (!manager().db()->start_operation(id, plan)) ::_exit(3);
    const auto trust = manager().trusted()->clone();
    const download::Admission admission{
        id, trust, manager().capabilities(),
        [this](const download::RegistryStatement& s) { return s(*manager().db()); }};
    std::uint64_t completed = 0;
    (void)download::fetch_and_admit(
        entry,
        download::DownloadContext{
            manager().store().downloads(), {}, download::testing::certificates().ca_pem},
        admission, CancelToken(), completed);
  });
  ASSERT_TRUE(killed);
  open();
  expect_nothing_left("after the kill");
  EXPECT_EQ(file_bytes(root() / "downloads" / (entry.module_ref.archive_sha256 + ".vlmod")),
            file_bytes(gamma.path));
  // Counted after the child's transfer, so that any growth could come only from the installation
  // that follows.
  const std::size_t requests = server->received().size();
  auto installed = apply(plan_to({gamma}));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(server->received().size(), requests);
}

TEST_F(InstallDurability, KilledWhileARemovalMovedAVersion) {
  fresh_root();
  open();
  // Activating the next set and then disabling alpha leaves both alpha versions installed but
  // inactive, so the removal has two versions to work through when it is killed.
  ASSERT_TRUE(activate(next_));
  auto disable = manager().plan_disable(plan_.previous.begin()->first, false);
  ASSERT_TRUE(disable) << disable.error();
  ASSERT_TRUE(apply(*disable));
  close();
  const ModuleId alpha = plan_.previous.begin()->first;
  ASSERT_TRUE(killed_at(store::kRemoveMovedStep, [&] {
    manager().update_durable_refs({});
    (void)manager().remove(alpha);
  }));
  open();
  expect_nothing_left("after the kill");
  for (const auto& [id, ref] : active()) EXPECT_TRUE(manager().acquire(ref)) << id.str();
  // The child made this call on its own manager, so it is repeated on the reopened one before the
  // removal is run again.
  manager().update_durable_refs({});
  ASSERT_TRUE(manager().remove(alpha));
  auto all = manager().db()->all_entries();
  ASSERT_TRUE(all);
  for (const CatalogEntry& left : *all) EXPECT_NE(left.module_ref.id, alpha);
  // The first key of both sets is alpha, so these two lines check the folders of 1.0.0 from the
  // previous set and 2.0.0 from the next.
  EXPECT_FALSE(stdfs::exists(manager().store().version(plan_.previous.begin()->second).value()));
  EXPECT_FALSE(stdfs::exists(manager().store().version(plan_.next.begin()->second).value()));
  close();
}

}  // namespace
}  // namespace vorlane_modules::install::testing
