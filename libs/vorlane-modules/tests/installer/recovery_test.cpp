/*
 * Checks how opening a manager settles the operations that an earlier manager left unfinished in
 * the same module root. The tests bring the root into such a state through one manager, let that
 * manager go out of scope, and open a second one, whose opening does the settling. They then read
 * back the operation's state, its error and the active set. The first manager must be gone before
 * the second opens, because a root admits one open manager at a time.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "manager_fixture.hpp"

namespace vorlane_modules::installer::testing {
namespace {

using State = vorlane_module_contracts::manifest::ModuleOperationState;

constexpr const char* kFirst = "11111111-1111-4111-8111-111111111111";
constexpr const char* kSecond = "22222222-2222-4222-8222-222222222222";

// A root whose active set went from {reader 1} to {reader 2} in an
// operation that crashed right after its commit.
class RecoveryTest : public ManagerTest {
 protected:
  // The manager is local, so the root is free again when a test body opens it. The last commit
  // passes false, which leaves kSecond committed but not settled, with the revision at 2 after two
  // commits.
  void SetUp() override {
    auto manager = open();
    old_ = cache(manager, "m.reader", "1.0.0");
    new_ = cache(manager, "m.reader", "2.0.0");
    install(manager, old_->module_ref);
    install(manager, new_->module_ref);
    commit(manager, set_of({*old_}), kFirst);
    commit(manager, set_of({*new_}), kSecond, false);
  }

  // A null error_code demands that the operation carries no error at all, so a rolled back
  // operation is told apart from a failed one.
  void expect_operation(const Manager& manager, const char* id, State state,
                        const char* error_code) {
    auto operation = manager->get_operation(id);
    ASSERT_TRUE(operation) << operation.error();
    EXPECT_EQ(operation->state, state);
    if (error_code == nullptr) {
      EXPECT_FALSE(operation->error);
      return;
    }
    ASSERT_TRUE(operation->error);
    EXPECT_EQ(operation->error->code, error_code);
  }

  std::optional<CatalogEntry> old_;
  std::optional<CatalogEntry> new_;
};

TEST_F(RecoveryTest, CommittedOperationWhoseVersionsVerifyBecomesReady) {
  auto manager = open();
  ASSERT_TRUE(manager);
  expect_operation(manager, kSecond, State::ready, nullptr);
  EXPECT_EQ(manager->snapshot()->active, set_of({*new_}));
}

TEST_F(RecoveryTest, CommittedOperationWithAMissingFolderIsRolledBack) {
  std::filesystem::remove_all(root() /
                              "versions/m.reader/2.0.0");  // the new version's folder is gone
  auto manager = open();
  ASSERT_TRUE(manager);
  expect_operation(manager, kSecond, State::rolled_back, nullptr);
  auto snapshot = manager->snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->active, set_of({*old_}));
  // The rollback counts as a change of its own: two commits made revision 2, and going back to
  // old_ gives 3, not 1 again.
  EXPECT_EQ(snapshot->revision, 3u);
}

TEST_F(ManagerTest, InterruptedOperationsFailAndLeaveTheActiveSet) {
  ModuleSet before;
  {
    auto manager = open();
    const auto active = entry_of("m.kept", "1.0.0");
    seed(manager, active);
    commit(manager, set_of({active}), kFirst);
    before = manager->snapshot()->active;
    UpdatePlan downloading;
    downloading.base_revision = 1;
    downloading.previous = before;
    auto registry = manager->db();
    ASSERT_TRUE(registry->start_operation(kSecond, downloading));
    // The scope ends with the operation still downloading, before any commit, so there is nothing
    // to roll back and the revision stays at 1.
    ASSERT_TRUE(registry->state(kSecond, State::downloading, std::nullopt));
  }
  auto manager = open();
  ASSERT_TRUE(manager);
  auto operation = manager->get_operation(kSecond);
  ASSERT_TRUE(operation);
  EXPECT_EQ(operation->state, State::failed);
  ASSERT_TRUE(operation->error);
  EXPECT_EQ(operation->error->code, "module_operation_interrupted");
  EXPECT_EQ(operation->error->message, "Установка прервана; прежний набор сохранён");
  EXPECT_EQ(manager->snapshot()->active, before);
  EXPECT_EQ(manager->snapshot()->revision, 1u);
}

// A committed row whose next set is no longer the active one (a later
// operation moved on) failed, and the active set stays.
TEST_F(RecoveryTest, CommittedOperationNoLongerActiveFails) {
  {
    auto manager = open();  // settles kSecond as ready
    ASSERT_TRUE(manager);
    auto registry = manager->db();
    // Puts the older kFirst back to committed by hand. Its next set was {old_} while {new_} is
    // active, so the next open can't take it for the operation that made the current set.
    ASSERT_TRUE(registry->state(kFirst, State::committed, std::nullopt));
  }
  auto manager = open();
  ASSERT_TRUE(manager);
  expect_operation(manager, kFirst, State::failed, "module_operation_interrupted");
  EXPECT_EQ(manager->snapshot()->active, set_of({*new_}));
}

}  // namespace
}  // namespace vorlane_modules::installer::testing
