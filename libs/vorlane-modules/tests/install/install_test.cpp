// Installations with fake probes: what becomes active, what is probed, what
// a probe's answer does to the version, and what stays after a failure.
#include <chrono>
#include <fstream>
#include <thread>

#include "install_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_modules/installer/probe_time_limit.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_modules::install::testing {
namespace {

using namespace std::chrono_literals;

// Each test starts with an open manager on a fresh root: revision 0, no active module.
class InstallTest : public ManagerTest {
 protected:
  void SetUp() override { open(); }

  std::shared_ptr<ScriptedProbe> answering(ScriptedProbe::Script script) {
    return std::make_shared<ScriptedProbe>(std::move(script));
  }
};

// Covers the whole successful path: two unknown modules are downloaded, probed, stored and
// committed as one revision.
TEST_F(InstallTest, ActivatesNewModulesAfterProbingEach) {
  const auto alpha = make({"ru.brindlow.alpha", "1.0.0", {}, {"alpha.read"}});
  const auto beta = make({"ru.brindlow.beta", "2.0.0", {{"ru.brindlow.alpha", "^1"}}});
  const UpdatePlan plan = plan_to({alpha, beta});
  ASSERT_EQ(plan.downloads.size(), 2U);
  auto probe = std::make_shared<ScriptedProbe>();
  auto receipt = apply(plan, probe);
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ(receipt->revision, plan.base_revision + 1);
  EXPECT_EQ(active(), plan.next);
  // The vectors are compared in order: alpha, on which beta depends, has to be probed before beta.
  EXPECT_EQ(probe->probed(), (std::vector{alpha.entry.module_ref, beta.entry.module_ref}));
  EXPECT_EQ(status(alpha), "installed");
  EXPECT_EQ(status(beta), "installed");
  EXPECT_TRUE(stdfs::exists(version_folder(alpha) / "module.json"));
  EXPECT_EQ(operation_state(receipt->operation_id), "ready");
  auto operation = manager().get_operation(receipt->operation_id);
  ASSERT_TRUE(operation);
  // Progress ends at the sum of both archive sizes, which plan_to added up from the catalog
  // entries.
  EXPECT_EQ(operation->completed_bytes, plan.download_bytes);
  // Nothing staged may stay behind; an empty folder of the operation itself is accepted.
  EXPECT_TRUE(names_in(root() / "staging").empty() ||
              names_in(root() / "staging" / receipt->operation_id).empty());
}

// A plan whose next set is the active set downloads and probes nothing but
// re-verifies every folder and commits a new revision.
TEST_F(InstallTest, ReappliesTheActiveSetWithoutProbing) {
  const auto alpha = make({"ru.brindlow.alpha", "1.0.0"});
  ASSERT_TRUE(activate({alpha}));
  // Alpha is now "installed", so plan_to lists it under reused and leaves the downloads empty.
  const UpdatePlan plan = plan_to({alpha});
  EXPECT_TRUE(plan.downloads.empty());
  auto probe = std::make_shared<ScriptedProbe>();
  auto receipt = apply(plan, probe);
  ASSERT_TRUE(receipt) << receipt.error();
  // The revision moves on although the set is the same, so a plan computed before this one would
  // now be stale.
  EXPECT_EQ(receipt->revision, plan.base_revision + 1);
  EXPECT_TRUE(probe->probed().empty());
}

// Only a version new to the active set is probed: another version of an
// active module, or another build of the same version.
TEST_F(InstallTest, ProbesOnlyVersionsThatChange) {
  const auto alpha = make({"ru.brindlow.alpha", "1.0.0"});
  const auto beta = make({"ru.brindlow.beta", "1.0.0"});
  ASSERT_TRUE(activate({alpha, beta}));
  const auto newer = make({"ru.brindlow.alpha", "1.1.0"});
  // The first activation used a probe of its own, so this one records just what the second update
  // asks for.
  auto probe = std::make_shared<ScriptedProbe>();
  ASSERT_TRUE(apply(plan_to({newer, beta}), probe));
  // Beta is in the plan's next set too, but with the same reference as before, so it isn't asked
  // again.
  EXPECT_EQ(probe->probed(), std::vector{newer.entry.module_ref});
  EXPECT_EQ(status(alpha), "installed");  // no longer active, still stored
}

// One answer and its verdict. The status is checked for success and failure alike, and name labels
// the messages of a failed check.
struct ProbeRow {
  const char* name;
  ScriptedProbe::Script script;
  const char* code;  // null: the installation succeeds
  const char* status;
};

// The answer must name the very module that was staged and cover every capability its manifest
// provides; extra ones do no harm. Any other answer, and any error the probe itself returns,
// quarantines the version.
TEST_F(InstallTest, JudgesTheProbesAnswer) {
  const ProbeRow rows[] = {
      {"more capabilities than provided",
       [](const StagedPtr& m, const CancelToken&) -> Result<ProbeResult> {
         auto answer = confirmation(*m);
         answer.capabilities.push_back("something.else");
         return answer;
       },
       nullptr, "installed"},
      {"a provided capability missing",
       [](const StagedPtr& m, const CancelToken&) -> Result<ProbeResult> {
         auto answer = confirmation(*m);
         // Each row's module provides alpha.read and alpha.write, so this leaves only alpha.read.
         answer.capabilities.pop_back();
         return answer;
       },
       "module_probe_mismatch", "quarantined"},
      {"another module ran",
       [](const StagedPtr& m, const CancelToken&) -> Result<ProbeResult> {
         auto answer = confirmation(*m);
         // Id and version still match; only the archive hash differs. It has the length of a
         // SHA-256 in hex, so the mismatch is all that is wrong with it.
         answer.module_ref.archive_sha256 = std::string(64, 'f');
         return answer;
       },
       "module_probe_mismatch", "quarantined"},
      {"the probe's own error",
       [](const StagedPtr&, const CancelToken&) -> Result<ProbeResult> {
         return std::unexpected(error("module_probe_crashed", "Модуль упал"));
       },
       "module_probe_crashed", "quarantined"},
      // Only the installation's own limit spares the version.
      {"the probe's own time-out",
       [](const StagedPtr&, const CancelToken&) -> Result<ProbeResult> {
         return std::unexpected(error("module_probe_timeout", "Модуль не ответил"));
       },
       "module_probe_timeout", "quarantined"},
  };
  int round = 0;
  for (const ProbeRow& row : rows) {
    // Each row gets its own version, 1.0.0 to 1.0.4, so that a version quarantined by one row
    // can't influence the next.
    const auto module = make(
        {"ru.brindlow.alpha", "1.0." + std::to_string(round++), {}, {"alpha.read", "alpha.write"}});
    const UpdatePlan plan = plan_to({module});
    auto outcome = apply(plan, answering(row.script));
    if (row.code == nullptr) {
      EXPECT_TRUE(outcome) << row.name << ": " << outcome.error();
    } else {
      ASSERT_FALSE(outcome) << row.name;
      EXPECT_EQ(outcome.error().code, row.code) << row.name;
      // The first row succeeds and leaves 1.0.0 active; the failing rows after it must not
      // displace it.
      EXPECT_EQ(active(), plan.previous) << row.name;
      // A rejected version must not reach the store's folder, even though its files were unpacked
      // for the probe.
      EXPECT_FALSE(stdfs::exists(version_folder(module))) << row.name;
    }
    EXPECT_EQ(status(module), row.status) << row.name;
  }
}

TEST_F(InstallTest, RecordsTheProbesErrorAsTheOperationsError) {
  const auto module = make({"ru.brindlow.alpha", "1.0.0"});
  // The id is chosen by the test because a failed update returns no receipt to read it from.
  const std::string id = "6f1c2b9e-8d4a-4c3b-9e2f-1a2b3c4d5e6f";
  auto outcome = manager().apply_update_named(
      id, plan_to({module}),
      answering([](const StagedPtr&, const CancelToken&) -> Result<ProbeResult> {
        return std::unexpected(error("module_probe_crashed", "Модуль упал"));
      }),
      CancelToken());
  expect_error(outcome, "module_probe_crashed", "Модуль упал");
  auto operation = manager().get_operation(id);
  // The failed operation keeps its row, so its outcome can still be asked for after the call has
  // returned the error.
  ASSERT_TRUE(operation);
  EXPECT_EQ(vorlane_model::json::enum_name(operation->state), "failed");
  ASSERT_TRUE(operation->error);
  EXPECT_EQ(operation->error->code, "module_probe_crashed");
}

// A probe that hangs is cancelled and abandoned at the limit: the version
// keeps its status, and its staged folder goes once the probe lets go.
TEST_F(InstallTest, AbandonsAProbeThatHangsAndDropsItsFolderWhenItLetsGo) {
  // Shortens the limit for the whole test. The second attempt at the end runs under it too, but
  // its default probe answers at once.
  installer::ScopedProbeTimeLimit limit(200ms);
  const auto module = make({"ru.brindlow.alpha", "1.0.0"});
  std::atomic<bool> saw_cancel{false};
  std::atomic<bool> let_go{false};
  stdfs::path staged_root;
  auto probe = answering([&](const StagedPtr& m, const CancelToken& cancel) -> Result<ProbeResult> {
    // Written before saw_cancel is set: a test thread that reads true from that atomic also sees
    // this path.
    staged_root = m->root;
    while (!cancel.is_cancelled()) std::this_thread::sleep_for(5ms);
    // From here on the script has noticed the cancellation but still refuses to return, like a
    // probe that is slow to stop.
    saw_cancel = true;
    while (!let_go) std::this_thread::sleep_for(5ms);
    return confirmation(*m);
  });
  const UpdatePlan plan = plan_to({module});
  auto outcome = apply(plan, probe);
  expect_error(outcome, "module_probe_timeout", "Проверка модуля не завершилась вовремя");
  // "cached" and not "quarantined": running into the installation's limit says nothing against the
  // package, so plan_to will reuse it.
  EXPECT_EQ(status(module), "cached");
  EXPECT_EQ(active(), plan.previous);
  // Polls for up to 400 times 5 ms, about two seconds, because the abandoned script goes on
  // running after apply has returned.
  for (int i = 0; i < 400 && !saw_cancel; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(saw_cancel);
  // The abandoned probe still holds the staged copy.
  EXPECT_TRUE(stdfs::exists(staged_root / "module.json"));
  // Lets the script return and drop its hold on the staged module. The script uses this test's
  // locals by reference, so it has to end before they do.
  let_go = true;
  // The folder disappears some time after the script's return, not at the moment let_go is set,
  // hence the second wait of up to two seconds.
  for (int i = 0; i < 400 && stdfs::exists(staged_root); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(stdfs::exists(staged_root));
  // The probe is gone; the next attempt succeeds.
  EXPECT_TRUE(apply(plan_to({module})));
}

// The estimate (download, unpacked files and the margin) must fit in the
// space an unprivileged writer has; exactly that much is enough.
TEST_F(InstallTest, RefusesAPlanThatDoesNotFitAndTakesOneThatJustFits) {
  const auto module = make({"ru.brindlow.alpha", "1.0.0"});
  const UpdatePlan plan = plan_to({module});
  auto estimate = manager().estimate_space(plan);
  ASSERT_TRUE(estimate) << estimate.error();
  // Declared before the object that installs it, so it outlives the installation when the test
  // ends.
  vorlane_testing::FaultFileSystem reporting;
  vorlane_model::fs::ScopedFileSystem installed(reporting);
  // One byte too few is refused, and the exact total is accepted below, which pins the comparison
  // at its boundary.
  reporting.report_free_space(estimate->total_bytes - 1);
  expect_error(apply(plan), "disk_full", "Недостаточно места для установки модуля");
  // The refusal comes before the version is entered in the registry. The revision hasn't moved
  // either, so the same plan can be applied again below.
  EXPECT_EQ(status(module), "none");
  reporting.report_free_space(estimate->total_bytes);
  EXPECT_TRUE(apply(plan));
}

TEST_F(InstallTest, AcceptsAnyFormOfAnOperationIdAndKeepsItsText) {
  const auto module = make({"ru.brindlow.alpha", "1.0.0"});
  // A UUID of 32 hex digits without hyphens. The id is checked as a UUID but not rewritten: the
  // receipt and the lookup both use this spelling.
  const std::string plain = "6f1c2b9e8d4a4c3b9e2f1a2b3c4d5e6f";
  auto receipt = manager().apply_update_named(plain, plan_to({module}),
                                              std::make_shared<ScriptedProbe>(), CancelToken());
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ(receipt->operation_id, plain);
  EXPECT_EQ(operation_state(plain), "ready");
}

// The id is checked before anything is recorded, so a refused call leaves neither an operation to
// look up nor a version in the registry.
TEST_F(InstallTest, RefusesAnIdThatIsNoUuidBeforeWritingARow) {
  const auto module = make({"ru.brindlow.alpha", "1.0.0"});
  auto refused = manager().apply_update_named("not-a-uuid", plan_to({module}),
                                              std::make_shared<ScriptedProbe>(), CancelToken());
  expect_error(refused, "module_operation_invalid", "Некорректный ID операции");
  expect_error(manager().get_operation("not-a-uuid"), "module_operation_missing");
  EXPECT_EQ(status(module), "none");
}

TEST_F(InstallTest, RefusesAStalePlanBeforeWritingARow) {
  const auto alpha = make({"ru.brindlow.alpha", "1.0.0"});
  // Computed before the activation below, so its base revision is one behind when it is applied.
  // Its next set is by then exactly the active one, and it is refused all the same.
  const UpdatePlan stale = plan_to({alpha});
  ASSERT_TRUE(activate({alpha}));
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto refused =
      manager().apply_update_named(id, stale, std::make_shared<ScriptedProbe>(), CancelToken());
  expect_error(refused, "module_plan_stale");
  // Unlike a probe failure, which leaves a failed operation behind, a stale plan leaves no row
  // under its id.
  expect_error(manager().get_operation(id), "module_operation_missing");
}

// An installed folder that no longer verifies fails the operation with the
// store's error; it is not extracted again.
TEST_F(InstallTest, FailsOnAnInstalledFolderThatNoLongerVerifies) {
  const auto alpha = make({"ru.brindlow.alpha", "1.0.0"});
  ASSERT_TRUE(activate({alpha}));
  const stdfs::path panel = version_folder(alpha) / "payload" / "panel.js";
  // Write permission is given only for the append and taken away again, so the changed content is
  // what verification meets.
  stdfs::permissions(panel, stdfs::perms::owner_write, stdfs::perm_options::add);
  std::ofstream(panel, std::ios::app) << "tampered";
  stdfs::permissions(panel, stdfs::perms::owner_write, stdfs::perm_options::remove);
  // The registry still calls alpha "installed", so the plan reuses the folder and offers no
  // download to replace it with.
  const UpdatePlan plan = plan_to({alpha});
  auto outcome = apply(plan);
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().code, "cancelled");
  EXPECT_EQ(active(), plan.previous);
  // The damaged folder is left where it is; a failed operation doesn't clear it away.
  EXPECT_TRUE(stdfs::exists(panel));
}

// Revocation reaches installed copies: an operation that keeps a revoked
// build, or a version signed by a revoked key, active fails, and the active
// set stays as it was.
TEST_F(InstallTest, RefusesToKeepARevokedBuildOrAVersionOfARevokedKey) {
  using vorlane_modules_testing::release_entry;
  using vorlane_modules_testing::release_key;
  using vorlane_modules_testing::second_release_key;
  struct Row {
    const char* name;
    // A function and not a finished document, because the hash to revoke is known only once the
    // row's package has been written.
    std::function<trust::TrustDocument(const ModuleRef&)> document;
    const char* code;
    const char* message;
  };
  const Row rows[] = {
      {"revoked build",
       [](const ModuleRef& ref) {
         // The signing key stays listed and only this archive's hash is revoked.
         return trust::testing::document(2, {{"release", release_entry(release_key())}}, {},
                                         {ref.archive_sha256});
       },
       "module_artifact_revoked", "Этот пакет модуля отозван"},
      {"revoked key",
       [](const ModuleRef&) {
         // Here the key that signed the package is revoked and another one is listed; no archive
         // hash is named.
         return trust::testing::document(2, {{"second", release_entry(second_release_key())}},
                                         {"release"});
       },
       "module_key_revoked", "Ключ подписи отозван"},
  };
  for (const Row& row : rows) {
    // The manager of SetUp or of the previous row must go before root_ changes. Each row then has
    // a root of its own, and make must follow the change because it fills the cache under root().
    close();
    root_ = folder_ / row.name;
    open();
    const auto alpha = make({"ru.brindlow.alpha", "1.0.0"});
    ASSERT_TRUE(activate({alpha}));
    const ModuleSet before = active();
    // Same root, new trust store: the activation is read back from disk, and only what is trusted
    // has changed.
    close();
    auto revoking = package::testing::trusted_store();
    ASSERT_TRUE(trust::testing::apply(revoking, row.document(alpha.entry.module_ref)));
    open(std::move(revoking));
    // Alpha is already installed and active, so the refusal concerns a kept version and not a new
    // download.
    auto refused = activate({alpha});
    expect_error(refused, row.code, row.message);
    EXPECT_EQ(active(), before) << row.name;
  }
}

TEST_F(InstallTest, RollsBackToAStoredRevisionWithoutDownloading) {
  const auto first = make({"ru.brindlow.alpha", "1.0.0"});
  auto one = activate({first});
  ASSERT_TRUE(one);
  const auto second = make({"ru.brindlow.alpha", "2.0.0"});
  ASSERT_TRUE(activate({second}));
  // The old folder went missing: the rollback stages it again from the cache.
  stdfs::remove_all(version_folder(first));
  auto probe = std::make_shared<ScriptedProbe>();
  // Passes no expected revision, so the rollback applies to whatever is active now.
  auto back = manager().rollback(one->revision, probe);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(active(), set_of({first}));
  // A rollback commits a new revision instead of returning to the old number: alpha 1.0.0 is
  // revision 1, 2.0.0 is 2, the rollback is 3.
  EXPECT_EQ(back->revision, one->revision + 2);
  // Having been active before doesn't spare a version the probe; it is new to the set it replaces.
  EXPECT_EQ(probe->probed(), std::vector{first.entry.module_ref});
  EXPECT_TRUE(stdfs::exists(version_folder(first) / "module.json"));
  // No revision 99 was ever committed, so there is no stored set to go back to.
  expect_error(manager().rollback(99, probe), "module_rollback_unavailable");
}

// The rollback undoes only the set the caller saw: once another
// activation came after it, the request is stale, also the second time.
TEST_F(InstallTest, RollbackRefusesAnActiveSetThatMovedOn) {
  const auto first = make({"ru.brindlow.alpha", "1.0.0"});
  auto one = activate({first});
  ASSERT_TRUE(one);
  const auto second = make({"ru.brindlow.alpha", "2.0.0"});
  auto two = activate({second});
  ASSERT_TRUE(two);
  auto probe = std::make_shared<ScriptedProbe>();
  // The third argument is the revision the caller believes active. Here it is 1 while 2 is active,
  // so nothing is rolled back, although target 0 exists.
  expect_error(manager().rollback(one->revision - 1, probe, one->revision), "module_plan_stale",
               "Активный набор изменился");
  EXPECT_EQ(active(), set_of({second}));
  // Target 1 with 2 seen as active: this matches and commits revision 3.
  auto back = manager().rollback(one->revision, probe, two->revision);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(active(), set_of({first}));
  // The same request again: the active revision is now 3, not 2, so a repeated call can't roll
  // back twice.
  expect_error(manager().rollback(one->revision, probe, two->revision), "module_plan_stale");
  // Back to the empty set of a fresh root: no module stays active.
  auto empty = manager().rollback(0, probe, back->revision);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(active().empty());
}

}  // namespace
}  // namespace vorlane_modules::install::testing
