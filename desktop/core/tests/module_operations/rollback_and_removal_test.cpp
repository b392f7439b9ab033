/*
 * Exercises undoing an activation and deleting stored modules through ModuleOperations. The
 * rollback tests install packages, run an update to its end and then check, by revision and active
 * set, which operation can still be undone. The removal tests check what is refused, and that a
 * removal does not block library writes while it queues for the manager's operation lock. For that
 * the test takes the lock first, waits until the removal is queued behind it, and only then acts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "operations_fixture.hpp"

namespace vorlane_desktop::module_operations::testing {
namespace {

// Adds two steps to the operations fixture: storing a package without activating it, and running a
// plan to its end.
class RollbackTest : public OperationsTest {
 protected:
  ModuleRef installed(const WorkerPackage& package) {
    auto ref = modules_.install(package);
    EXPECT_TRUE(ref) << ref.error();
    return *ref;
  }
  // Returns once the operation has ended, whatever its outcome, so a test that depends on success
  // has to check the snapshot or the rollback itself.
  std::string started(const UpdatePlan& plan) {
    auto id = ops_->start(reviewed(plan), false);
    EXPECT_TRUE(id) << id.error();
    finished(*id);
    return *id;
  }
};

// The update makes revision 1 and the rollback revision 2, so undoing moves the counter forward
// and does not restore the old number. The rollback's own operation id cannot be looked up in the
// service, and a repeated rollback finds the set already changed.
TEST_F(RollbackTest, RollingBackTheFirstOperationOfAFreshRootLeavesNoModuleActive) {
  const auto x = installed(module("ru.example.x"));
  const auto id = started(with(x));
  ASSERT_EQ(snapshot().active.size(), 1u);
  auto receipt = ops_->rollback_activation(id);
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ(receipt->revision, 2u);
  EXPECT_TRUE(snapshot().active.empty());
  expect_error(ops_->operation(receipt->operation_id), "module_operation_unavailable");
  expect_error(ops_->rollback_activation(id), "module_plan_stale", "Активный набор изменился");
}

TEST_F(RollbackTest, OnlyTheOperationWhoseResultIsStillActiveRollsBack) {
  const auto x = installed(module("ru.example.x"));
  const auto y = installed(module("ru.example.y"));
  const auto first = started(with(x));
  // The set moved on outside this service's table.
  auto moved = manager().apply_update(with(y), ops_->probe(), {});
  // The manager has made revision 2 directly. The service still knows `first`, but its result is
  // no longer the active set.
  ASSERT_TRUE(moved) << moved.error();
  expect_error(ops_->rollback_activation(first), "module_plan_stale", "Активный набор изменился");

  // Taken after the outside change, so this is the set the rollback must bring back. The second
  // start makes revision 3 and its rollback revision 4. That start also drops `first` from the
  // table, which turns its error from stale to unavailable.
  const auto before = snapshot().active;
  const auto second = started(with(installed(module("ru.example.z"))));
  expect_error(ops_->rollback_activation(first), "module_operation_unavailable");
  auto receipt = ops_->rollback_activation(second);
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_EQ(receipt->revision, 4u);
  EXPECT_EQ(snapshot().active, before);
  expect_error(ops_->rollback_activation(second), "module_plan_stale");
}

TEST_F(RollbackTest, ARunningOrFailedOperationDoesNotRollBack) {
  // With the lock held the operation cannot finish, so there is no result yet that a rollback
  // could undo.
  auto held = manager().operation_lock().acquire({});
  ASSERT_TRUE(held);
  auto running = ops_->start(reviewed(same_set()), false);
  ASSERT_TRUE(running) << running.error();
  expect_error(ops_->rollback_activation(*running), "module_plan_stale");
  held->release();
  finished(*running);

  auto stale = same_set();
  // The manager is not at revision 99, so start accepts the plan and the operation itself then
  // fails.
  stale.base_revision = 99;
  auto failed = ops_->start(reviewed(stale), false);
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_TRUE(finished(*failed).error);
  expect_error(ops_->rollback_activation(*failed), "module_plan_stale");
}

using RemovalTest = RollbackTest;

// Two versions of y are stored and neither is active. x is refused for being active, and y first
// for a lease and then for a paused engine. Once both of these are lifted, one call removes every
// stored version of y.
TEST_F(RemovalTest, RemovesTheStoredVersionsOfAnInactiveModuleAndRefusesTheRest) {
  const auto x = installed(module("ru.example.x"));
  const auto y = installed(module("ru.example.y"));
  ASSERT_TRUE(modules_.install(module("ru.example.y", "1.1.0")));
  started(with(x));
  expect_error(ops_->remove(x.id), "module_enabled", "Перед удалением отключите модуль");
  {
    // The lease ends with this block; while it lives, y cannot be removed even though it is
    // inactive.
    auto lease = manager().acquire(y);
    ASSERT_TRUE(lease) << lease.error();
    expect_error(ops_->remove(y.id), "module_in_use");
  }
  ASSERT_TRUE(engine_->pause_for_update());
  expect_error(ops_->remove(y.id), "core_update_prepared");
  engine_->resume_after_update();

  EXPECT_TRUE(ops_->remove(y.id));
  for (const auto& entry : snapshot().entries) EXPECT_NE(entry.module_ref.id, y.id);
  EXPECT_TRUE(ops_->remove(id_of("ru.example.nothing"))) << "nothing stored: nothing to do";
}

// Waits until `count` callers wait for the module operation lock.
void wait_for_waiters(const vorlane_modules::installer::OperationLock& lock, std::size_t count) {
  while (lock.waiting() < count) std::this_thread::yield();
}

TEST_F(RemovalTest, ARemovalQueuedBehindAnInstallBlocksNoLibraryWrite) {
  const auto y = installed(module("ru.example.y"));
  const auto& lock = manager().operation_lock();
  auto install = lock.acquire({});  // stands for an install's downloads
  ASSERT_TRUE(install);
  auto removal = std::async(std::launch::async, [&] { return ops_->remove(y.id); });
  wait_for_waiters(lock, 1);
  // If the removal kept the library's writer guard while queued for the operation lock, this write
  // would have to wait as well. The check must come before install->release(), because afterwards
  // the write could finish either way.
  auto write = std::async(std::launch::async, [&] {
    return engine_->set_dictionary_favorite("some-dictionary", false);
  });
  EXPECT_TRUE(ends_in_time(write)) << "the library write waited for the removal";
  install->release();
  auto written = write.get();
  EXPECT_TRUE(written) << written.error();
  auto removed = removal.get();
  EXPECT_TRUE(removed) << removed.error();
}

TEST_F(RemovalTest, ARemovalRacingACorePauseFinishesEveryTime) {
  const auto& lock = manager().operation_lock();
  // The rounds run on their own thread so that the test can limit their time. In each one a
  // removal queues behind the held operation lock before the engine is paused; a removal that
  // already held the writer guard would leave both sides waiting for each other.
  auto rounds = std::async(std::launch::async, [&] {
    for (int round = 0; round < 1000; ++round) {
      // A Core update: the operation lock, then the writer guard.
      auto pause = manager().try_pause_updates();
      if (!pause) return ::testing::AssertionFailure() << pause.error().text();
      auto removal =
          std::async(std::launch::async, [&] { return ops_->remove(id_of("ru.example.nothing")); });
      // The pause has to begin while the removal is queued, or the round would miss the lock order
      // under test.
      wait_for_waiters(lock, 1);
      auto paused = engine_->pause_for_update();
      if (!paused) return ::testing::AssertionFailure() << paused.error().text();
      engine_->resume_after_update();
      pause->release();
      auto removed = removal.get();
      if (!removed) return ::testing::AssertionFailure() << removed.error().text();
    }
    return ::testing::AssertionSuccess();
  });
  // A future from std::async waits for its thread when destroyed, so after a deadlock even a
  // failed assertion could not leave this function.
  if (rounds.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    std::fprintf(stderr, "the removal and the Core pause deadlocked\n");
    std::abort();  // the threads cannot be unwound
  }
  EXPECT_TRUE(rounds.get());
}

}  // namespace
}  // namespace vorlane_desktop::module_operations::testing
