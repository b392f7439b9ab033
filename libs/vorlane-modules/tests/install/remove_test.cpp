// Removal of a module's stored versions: the refusals in their order, and
// what a removal takes away.
#include "install_fixture.hpp"

namespace vorlane_modules::install::testing {
namespace {

class RemoveTest : public ManagerTest {
 protected:
  void SetUp() override {
    open();
    ASSERT_TRUE(activate({alpha_one_}));
    ASSERT_TRUE(activate({alpha_two_}));
  }

  // Takes alpha out of the active set, as the disable operation does.
  void disable_alpha() {
    auto plan = manager().plan_disable(alpha_id(), false);
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_TRUE(apply(*plan));
  }
  [[nodiscard]] const ModuleId& alpha_id() const { return alpha_one_.entry.module_ref.id; }

  // Counts the registry's entries for all modules, not just alpha, whatever their status.
  [[nodiscard]] std::size_t stored_versions() {
    auto all = manager().db()->all_entries();
    EXPECT_TRUE(all);
    return all ? all->size() : 0;
  }

  // Written before SetUp opens the manager: the archives already lie in the downloads cache when
  // the two activations look for them.
  const WrittenPackage alpha_one_ = make({"ru.brindlow.alpha", "1.0.0"});
  const WrittenPackage alpha_two_ = make({"ru.brindlow.alpha", "2.0.0"});
};

// Job references and leases are refused with the same code and text, so tests tell them apart by
// setting up one at a time.
constexpr const char* kInUse = "Версия используется задачей или открытой панелью";

TEST_F(RemoveTest, RefusesBeforeTheJobReferencesArrive) {
  // Takes away the other reason to refuse, an active module, so the error can come only from the
  // missing references.
  disable_alpha();
  expect_error(manager().remove(alpha_id()), "module_recovery_pending",
               "Сначала восстановите ссылки задач");
  EXPECT_EQ(stored_versions(), 2U);
}

TEST_F(RemoveTest, RefusesAnActiveModuleAndRemovesItOnceDisabled) {
  // An empty list counts as an answer: it says that no job needs a version, which is different
  // from never having reported.
  manager().update_durable_refs({});
  expect_error(manager().remove(alpha_id()), "module_enabled", "Перед удалением отключите модуль");
  disable_alpha();
  // Removes both versions at once, also 1.0.0, which was inactive long before.
  ASSERT_TRUE(manager().remove(alpha_id()));
  EXPECT_EQ(stored_versions(), 0U);
  EXPECT_TRUE(names_in(root() / "versions" / alpha_id().str()).empty() ||
              !stdfs::exists(version_folder(alpha_one_)));
  EXPECT_FALSE(stdfs::exists(version_folder(alpha_two_)));
  // The cached archives go with the folders, so a later installation has to download them again.
  EXPECT_TRUE(names_in(root() / "downloads").empty());
}

// The checks in their order: the Core's pin is reported before anything
// else, over every version, also when a version is leased too.
TEST_F(RemoveTest, ReportsTheCorePinBeforeLeasesAndJobs) {
  disable_alpha();
  // The lease and the job reference hold 2.0.0 while the Core's pin below holds 1.0.0. The pin
  // wins although it concerns another version than the other two.
  auto lease = manager().acquire(alpha_two_.entry.module_ref);
  ASSERT_TRUE(lease) << lease.error();
  manager().update_durable_refs({alpha_two_.entry.module_ref});
  manager().set_core_recovery_refs({alpha_one_.entry.module_ref});
  expect_error(manager().remove(alpha_id()), "module_core_recovery_required",
               "Версия сохранена для резервной копии и отката Core");
  // Only the pin is lifted; the lease and the job reference remain and now come to light.
  manager().set_core_recovery_refs({});
  expect_error(manager().remove(alpha_id()), "module_in_use", kInUse);
  EXPECT_EQ(stored_versions(), 2U);
}

TEST_F(RemoveTest, RefusesAVersionInUseAlsoWhenItIsNotTheNewest) {
  disable_alpha();
  // A single referenced version blocks the whole module, even the older one, and 2.0.0 isn't
  // removed on its own.
  manager().update_durable_refs({alpha_one_.entry.module_ref});
  expect_error(manager().remove(alpha_id()), "module_in_use", kInUse);
  // Clears the job reference so that the lease alone explains the next refusal.
  manager().update_durable_refs({});
  {
    // The lease ends with this block, which is what lets the removal below succeed.
    auto lease = manager().acquire(alpha_one_.entry.module_ref);
    ASSERT_TRUE(lease) << lease.error();
    expect_error(manager().remove(alpha_id()), "module_in_use", kInUse);
  }
  // Refused removals must leave the files complete, not half deleted.
  EXPECT_TRUE(stdfs::exists(version_folder(alpha_one_) / "module.json"));
  ASSERT_TRUE(manager().remove(alpha_id()));
  EXPECT_EQ(stored_versions(), 0U);
}

TEST_F(RemoveTest, DeletesQuarantinedAndCachedVersionsAndLeavesOthers) {
  const auto beta = make({"ru.brindlow.beta", "1.0.0"});
  // Beta joins as a bystander with its own folder and archive, to show that the removal stays
  // within alpha.
  ASSERT_TRUE(activate({alpha_two_, beta}));
  const auto broken = make({"ru.brindlow.alpha", "3.0.0"});
  auto refused = apply(plan_to({broken, beta}),
                       std::make_shared<ScriptedProbe>(
                           [](const StagedPtr&, const CancelToken&) -> Result<ProbeResult> {
                             return std::unexpected(error("module_probe_crashed", "Модуль упал"));
                           }));
  ASSERT_FALSE(refused);
  // The failed update leaves alpha 2.0.0 active, and 3.0.0 is now a third stored version of alpha
  // without ever having been active.
  EXPECT_EQ(status(broken), "quarantined");
  disable_alpha();
  manager().update_durable_refs({});
  ASSERT_TRUE(manager().remove(alpha_id()));
  // Four entries before, 1.0.0, 2.0.0 and 3.0.0 of alpha and one of beta; only beta's is left.
  EXPECT_EQ(stored_versions(), 1U);
  EXPECT_EQ(status(beta), "installed");
  EXPECT_EQ(names_in(root() / "downloads"),
            std::set{beta.entry.module_ref.archive_sha256 + ".vlmod"});
}

// Removing an unknown module succeeds and does nothing, so callers needn't check first whether it
// is stored.
TEST_F(RemoveTest, RemovesAModuleWithoutVersionsWithoutAChange) {
  manager().update_durable_refs({});
  const std::size_t before = stored_versions();
  ASSERT_TRUE(manager().remove(*ModuleId::from_str("ru.brindlow.nothing")));
  EXPECT_EQ(stored_versions(), before);
}

TEST_F(RemoveTest, TheLockedFormRemovesUnderTheCallersLockAndRefusesAReleasedOne) {
  manager().update_durable_refs({});
  disable_alpha();
  // The caller takes the operation lock itself and proves it by passing the held lock along.
  auto held = manager().operation_lock().acquire({});
  ASSERT_TRUE(held);
  ASSERT_TRUE(manager().remove_locked(*held, alpha_id()));
  EXPECT_EQ(stored_versions(), 0U);
  // The object still exists but no longer holds the lock. Alpha has no versions left, which alone
  // would be no error, so the refusal comes from the released lock.
  held->release();
  expect_error(manager().remove_locked(*held, alpha_id()), "module_operation_active",
               "Дождитесь завершения операции модулей");
}

}  // namespace
}  // namespace vorlane_modules::install::testing
