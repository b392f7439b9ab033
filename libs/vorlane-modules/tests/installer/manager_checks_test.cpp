/*
 * Tests the manager's checks and plans: whether a module set is valid, how much space an update
 * takes, what disabling a module leaves active, and which versions may be removed. Nearly all of
 * it runs on registry rows made by entry_of and saved with seed(), with no package behind them,
 * because these answers come from stored manifests. Tests that need an active set seed its rows
 * and then commit() it. The closing test opens one root twice with different trust stores, to show
 * that a stored catalog is judged by the trust of the moment.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../catalog/catalog_fixture.hpp"
#include "../trust/trust_fixture.hpp"
#include "manager_fixture.hpp"
#include "vorlane_model/json/codec.hpp"

namespace vorlane_modules::installer::testing {
namespace {

class ManagerChecksTest : public ManagerTest {
 protected:
  void SetUp() override { manager_ = open(); }

  // Seeds `count` independent modules and returns their set.
  ModuleSet seeded_set(std::size_t count) {
    ModuleSet set;
    for (std::size_t i = 0; i < count; ++i) {
      auto entry = entry_of("m.n" + std::to_string(i), "1.0.0");
      seed(manager_, entry);
      set.emplace(entry.module_ref.id, entry.module_ref);
    }
    return set;
  }

  Manager manager_;
};

TEST_F(ManagerChecksTest, ValidateSetTakesAnEmptySetAndAtMost128Modules) {
  EXPECT_TRUE(manager_->validate_set({}));
  // 128 is the largest set allowed, and m.extra makes it 129. Had the registry been asked first,
  // the refusal would be module_version_unavailable instead.
  auto set = seeded_set(128);
  EXPECT_TRUE(manager_->validate_set(set));
  auto extra = entry_of("m.extra", "1.0.0");
  set.emplace(extra.module_ref.id, extra.module_ref);
  // Refused before the registry is asked: the extra version is not stored.
  expect_error(manager_->validate_set(set), "module_resolver_limit",
               "Слишком много активных модулей");
}

TEST_F(ManagerChecksTest, ValidateSetRefusals) {
  const auto base = entry_of("m.base", "1.2.0");
  // Three builds of m.app differ only in what they ask of m.base 1.2.0: ^2 starts at 2.0.0 and is
  // unmet, ^1.1 covers 1.1.0 up to but not including 2.0.0 and is met, and >>1 is no valid range.
  // Seeding accepts the bad range; validate_set is what refuses it.
  const auto wants_two = entry_of("m.app", "1.0.0", {{"m.base", "^2"}});
  const auto wants_one = entry_of("m.app", "1.0.1", {{"m.base", "^1.1"}}, 'b');
  const auto bad_range = entry_of("m.app", "1.0.2", {{"m.base", ">>1"}}, 'c');
  // Each loop module accepts any version of the other, so all requirements are met and only the
  // cycle is left to refuse.
  const auto loop_a = entry_of("m.loop-a", "1.0.0", {{"m.loop-b", "*"}});
  const auto loop_b = entry_of("m.loop-b", "1.0.0", {{"m.loop-a", "*"}});
  for (const auto& entry : {base, wants_two, wants_one, bad_range, loop_a, loop_b})
    seed(manager_, entry);
  // Built by hand because set_of takes each key from the entry itself and cannot produce a
  // mismatch.
  ModuleSet wrong_key;
  wrong_key.emplace(module_id("m.other"), base.module_ref);
  // Never seeded: another version of m.base in the registry does not stand in for it.
  const auto unstored = entry_of("m.base", "1.3.0");

  // A null code marks a set that must pass.
  struct Case {
    const char* name;
    ModuleSet set;
    const char* code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"met dependency", set_of({base, wants_one}), nullptr, nullptr},
      {"unmet requirement", set_of({base, wants_two}), "module_dependency_conflict",
       "Набор содержит несовместимые зависимости"},
      {"missing dependency", set_of({wants_one}), "module_dependency_conflict",
       "Набор содержит несовместимые зависимости"},
      {"bad requirement", set_of({base, bad_range}), "invalid_version_range",
       "Некорректная зависимость"},
      {"key differs from id", wrong_key, "module_ref_invalid",
       "Ключ активного набора не совпадает с ModuleRef"},
      {"not stored", set_of({unstored}), "module_version_unavailable",
       "Версия набора не сохранена"},
      {"cycle", set_of({loop_a, loop_b}), "module_dependency_cycle",
       "В наборе найден цикл зависимостей"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto result = manager_->validate_set(row.set);
    if (row.code == nullptr) {
      EXPECT_TRUE(result) << result.error();
      continue;
    }
    expect_error(result, row.code, row.message);
  }
}

TEST_F(ManagerChecksTest, ValidateSetRefusesAnIncompatibleVersion) {
  auto entry = entry_of("m.base", "1.0.0");
  // The row is stored as it is; compatibility with the host is judged when the set is validated.
  entry.manifest.requirements.host_api = "^9";
  seed(manager_, entry);
  auto result = manager_->validate_set(set_of({entry}));
  ASSERT_FALSE(result);
  // The error carries the range that failed, so a caller can show which requirement was not met.
  EXPECT_EQ(result.error().details.at("requirement"), "^9");
}

TEST_F(ManagerChecksTest, EstimateSpaceCountsVersionsNotYetExtracted) {
  const auto stored = entry_of("m.stored", "1.0.0", {}, 'a', 1000);
  seed(manager_, stored);
  // Not seeded: its size can come only from the plan's downloads, while m.stored is looked up in
  // the registry.
  auto offered = entry_of("m.offered", "1.0.0", {}, 'b', 250);
  UpdatePlan plan;
  plan.next = set_of({stored, offered});
  plan.downloads = {offered};
  plan.download_bytes = 100;
  auto space = manager_->estimate_space(plan);
  ASSERT_TRUE(space) << space.error();
  // Unpacked is 1000 from the registry plus 250 from the downloads. The total adds the 100
  // download bytes and a fixed 16,777,216, giving 16,778,566.
  EXPECT_EQ(*space, (ModuleSpaceEstimate{100, 1250, 100 + 1250 + 16'777'216}));
  EXPECT_EQ(vorlane_model::json::to_compact(*space),
            R"({"download_bytes":100,"unpacked_bytes":1250,"total_bytes":16778566})");

  // A version whose folder exists counts nothing.
  auto folder = manager_->store().version(stored.module_ref);
  // An empty folder is enough: its existence is tested, not its contents.
  ASSERT_TRUE(folder && vorlane_model::fs::create_folders(*folder));
  plan.next = set_of({stored});
  plan.downloads.clear();
  space = manager_->estimate_space(plan);
  ASSERT_TRUE(space);
  // The 100 stays although downloads is now empty, since download_bytes is taken from the plan and
  // not summed from its entries.
  EXPECT_EQ(*space, (ModuleSpaceEstimate{100, 0, 100 + 16'777'216}));
}

TEST_F(ManagerChecksTest, EstimateSpaceRefusals) {
  UpdatePlan unknown;
  // In neither the registry nor the plan's downloads, so there is no manifest to take a size from.
  unknown.next = set_of({entry_of("m.nowhere", "1.0.0")});
  expect_error(manager_->estimate_space(unknown), "module_version_unavailable",
               "Нет metadata для оценки места");

  // Chosen so that adding the fixed 16,777,216 lands exactly on UINT64_MAX, the largest total that
  // still fits.
  auto huge = entry_of("m.huge", "1.0.0", {}, 'a', UINT64_MAX - 16'777'216);
  UpdatePlan fits;
  fits.next = set_of({huge});
  fits.downloads = {huge};
  auto space = manager_->estimate_space(fits);
  ASSERT_TRUE(space) << space.error();
  EXPECT_EQ(space->total_bytes, UINT64_MAX);
  fits.download_bytes = 1;  // one byte past the largest total
  expect_error(manager_->estimate_space(fits), "module_oversize", "Размер установки превышен");
}

class DisablePlanTest : public ManagerChecksTest {
 protected:
  void SetUp() override {
    // Opens manager_, which the seeding below needs.
    ManagerChecksTest::SetUp();
    // core <- middle <- top, and a free module.
    for (const auto& entry : {core_, middle_, top_, free_}) seed(manager_, entry);
    commit(manager_, set_of({core_, middle_, top_, free_}));
  }

  // Built before SetUp runs, which works because entry_of needs no manager. Each range ^1 is met
  // by 1.0.0, so the full set is valid until something is taken out.
  CatalogEntry core_ = entry_of("m.core", "1.0.0");
  CatalogEntry middle_ = entry_of("m.middle", "1.0.0", {{"m.core", "^1"}});
  CatalogEntry top_ = entry_of("m.top", "1.0.0", {{"m.middle", "^1"}});
  CatalogEntry free_ = entry_of("m.free", "1.0.0");
};

TEST_F(DisablePlanTest, WithoutCascadeADependentModuleFailsThePlan) {
  // Taking out m.core alone leaves m.middle without its dependency, so the plan fails the same
  // check as any other set.
  expect_error(manager_->plan_disable(core_.module_ref.id, false), "module_dependency_conflict",
               "Набор содержит несовместимые зависимости");
}

TEST_F(DisablePlanTest, CascadeTakesDependentsOutTransitively) {
  // m.top does not name m.core; it goes because m.middle goes. Only m.free, which depends on
  // nothing, is left.
  auto plan = manager_->plan_disable(core_.module_ref.id, true);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->next, set_of({free_}));
  EXPECT_EQ(plan->previous, set_of({core_, middle_, top_, free_}));
  // One commit in SetUp brought the registry to revision 1, and no catalog was ever stored, hence
  // 0 below.
  EXPECT_EQ(plan->base_revision, 1u);
  EXPECT_EQ(plan->catalog_revision, 0u);
  EXPECT_EQ(plan->reused, std::vector<ModuleRef>{free_.module_ref});
  EXPECT_TRUE(plan->downloads.empty());
  EXPECT_EQ(plan->download_bytes, 0u);
}

TEST_F(DisablePlanTest, AModuleThatIsNotActiveLeavesTheSetAsItIs) {
  // Not an error: the plan simply keeps all four modules and reuses them.
  auto plan = manager_->plan_disable(module_id("m.absent"), false);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->next, plan->previous);
  EXPECT_EQ(plan->reused.size(), 4u);
}

TEST_F(ManagerChecksTest, CheckRemovalNamesTheCoreRollbackPinFirst) {
  const auto one = entry_of("m.gone", "1.0.0");
  const auto two = entry_of("m.gone", "2.0.0", {}, 'b');
  const std::vector<CatalogEntry> both = {one, two};
  EXPECT_TRUE(manager_->check_removal({}, {}));
  EXPECT_TRUE(manager_->check_removal(both, {}));
  // The second argument lists refs the caller knows to be in use; one of them among the entries is
  // enough to refuse them all.
  expect_error(manager_->check_removal(both, {one.module_ref}), "module_in_use",
               "Версия используется задачей или открытой панелью");
  // Pinned second, in use first: the pin is what the refusal names.
  manager_->set_core_recovery_refs({two.module_ref});
  // Both reasons apply here, 1.0.0 in use and 2.0.0 pinned, and the pin wins although its entry
  // comes second.
  expect_error(manager_->check_removal(both, {one.module_ref}), "module_core_recovery_required",
               "Версия сохранена для резервной копии и отката Core");
  // The call replaces the whole list, so an empty one lifts the pin.
  manager_->set_core_recovery_refs({});
  EXPECT_TRUE(manager_->check_removal(both, {}));
}

TEST_F(ManagerChecksTest, RemovableModulesLeavesOutActiveAndNeededModules) {
  const auto active = entry_of("m.active", "1.0.0");
  const auto cached = entry_of("m.cached", "1.0.0");
  // Two versions of one module, of which only the old one is passed as needed. The answer is per
  // module, so the new version must not make m.needed removable.
  const auto needed_old = entry_of("m.needed", "1.0.0");
  const auto needed_new = entry_of("m.needed", "2.0.0", {}, 'b');
  const auto pinned = entry_of("m.pinned", "1.0.0");
  for (const auto& entry : {active, cached, needed_old, needed_new, pinned}) seed(manager_, entry);
  commit(manager_, set_of({active}));
  manager_->set_core_recovery_refs({pinned.module_ref});
  auto snapshot = manager_->snapshot();
  ASSERT_TRUE(snapshot);
  // m.active drops out through the snapshot, m.pinned through the recovery refs and m.needed
  // through the argument, which leaves m.cached.
  auto removable = manager_->removable_modules(*snapshot, {needed_old.module_ref});
  ASSERT_TRUE(removable) << removable.error();
  EXPECT_EQ(*removable, std::set<ModuleId>{cached.module_ref.id});
}

TEST_F(ManagerChecksTest, TryPauseUpdatesHoldsTheOperationLockUntilDropped) {
  auto first = manager_->try_pause_updates();
  ASSERT_TRUE(first) << first.error();
  // The second try comes back with an error while the first guard is alive. Waiting instead would
  // hang, as this same thread holds the lock.
  expect_error(manager_->try_pause_updates(), "module_operation_active",
               "Дождитесь завершения операции модулей");
  first->release();
  EXPECT_TRUE(manager_->try_pause_updates());
}

TEST_F(ManagerChecksTest, QueriesOfAFreshRoot) {
  auto catalog = manager_->catalog();
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(catalog->revision, 0u);
  EXPECT_TRUE(catalog->entries.empty());
  EXPECT_EQ(manager_->trust_revision(), 1u);
  // An unknown operation is an error, while a module that is not active, below, is a successful
  // answer with nothing in it.
  expect_error(manager_->get_operation("11111111-1111-4111-8111-111111111111"),
               "module_operation_missing", "Операция модулей не найдена");
  auto active = manager_->active_reference(module_id("m.none"));
  ASSERT_TRUE(active);
  EXPECT_FALSE(*active);

  const auto entry = entry_of("m.seen", "1.0.0");
  auto before = manager_->inventory_revision();
  seed(manager_, entry);
  auto after = manager_->inventory_revision();
  ASSERT_TRUE(before && after);
  // Only growth is checked, so the test does not depend on how far one save moves the revision.
  EXPECT_GT(*after, *before);
  auto info = manager_->version_info(entry.module_ref);
  // Two layers: the read succeeded, and the version was found.
  ASSERT_TRUE(info && *info);
  EXPECT_EQ((*info)->status, "cached");
}

// The stored catalog is verified again on every read: once a later trust
// document revokes its signing key, reading it fails.
TEST_F(ManagerTest, TheStoredCatalogIsVerifiedWithTodaysTrust) {
  namespace catalog_testing = catalog::testing;
  const auto text = catalog_testing::catalog_text(3, {catalog_testing::EntryText::of("1.4.0")});
  {
    // The block closes this manager before the same root is opened again with other trust.
    auto manager = open();
    ASSERT_TRUE(manager->db()->save_catalog(text, catalog_testing::signature_of(text)));
    auto catalog = manager->catalog();
    ASSERT_TRUE(catalog) << catalog.error();
    EXPECT_EQ(catalog->revision, 3u);
    EXPECT_EQ(catalog->entries.size(), 1u);
  }
  auto later = trust::testing::new_store();
  // Revision 2 trusts only release2 and revokes release, the key that signed the stored catalog.
  ASSERT_TRUE(trust::testing::apply(
      later,
      trust::testing::document(2,
                               {{"release2", vorlane_modules_testing::release_entry(
                                                 vorlane_modules_testing::second_release_key())}},
                               {"release"})));
  auto manager = try_open(std::move(later));
  // Opening still succeeds with a catalog that can no longer be verified; the failure shows when
  // it is read.
  ASSERT_TRUE(manager) << manager.error();
  EXPECT_EQ((*manager)->trust_revision(), 2u);
  expect_error((*manager)->catalog(), "module_key_revoked", "Ключ подписи отозван");
}

}  // namespace
}  // namespace vorlane_modules::installer::testing
