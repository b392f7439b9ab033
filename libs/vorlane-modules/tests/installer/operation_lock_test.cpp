#include "vorlane_modules/installer/operation_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlane_modules::installer {
namespace {

using vorlane_model::import::CancelToken;
using namespace std::chrono_literals;

// Until `count` callers wait in the queue.
void wait_for_queue(const OperationLock& lock, std::size_t count) {
  while (lock.waiting() < count) std::this_thread::sleep_for(1ms);
}

TEST(OperationLockTest, TryAcquireFailsWhileHeldAndSucceedsAfterRelease) {
  OperationLock lock;
  auto first = lock.try_acquire();
  ASSERT_TRUE(first);
  EXPECT_TRUE(lock.is_held());
  EXPECT_FALSE(lock.try_acquire());
  first->release();
  EXPECT_FALSE(lock.is_held());
  first->release();  // a second release does nothing
  EXPECT_TRUE(lock.try_acquire());
}

// Both sides of the limit: a lock that stays held past it, and one released
// while the caller still waits.
TEST(OperationLockTest, AWaitWithinALimitEndsAtItOrWithTheLock) {
  OperationLock lock;
  auto held = lock.try_acquire();
  ASSERT_TRUE(held);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lock.acquire_within(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  // The caller that gave up left no place in the queue.
  EXPECT_EQ(lock.waiting(), 0u);
  std::optional<std::optional<OperationGuard>> outcome;
  std::thread waiter([&] { outcome.emplace(lock.acquire_within(60s)); });
  wait_for_queue(lock, 1);
  held->release();
  waiter.join();
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_TRUE(lock.is_held());
  EXPECT_FALSE(lock.try_acquire());
  outcome->reset();
  EXPECT_FALSE(lock.is_held());
}

TEST(OperationLockTest, CancelledTokenFailsBeforeWaiting) {
  OperationLock lock;
  CancelToken cancel;
  cancel.cancel();
  auto guard = lock.acquire(cancel);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().code, "cancelled");
  EXPECT_EQ(guard.error().message, "Операция отменена");
  EXPECT_FALSE(lock.is_held());
}

TEST(OperationLockTest, CancelEndsAWaitAndGivesUpTheQueuePlace) {
  OperationLock lock;
  auto held = lock.try_acquire();
  CancelToken cancel;
  std::optional<vorlane_model::error::Result<OperationGuard>> outcome;
  std::thread waiter([&] { outcome.emplace(lock.acquire(cancel)); });
  wait_for_queue(lock, 1);
  cancel.cancel();
  waiter.join();
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error().code, "cancelled");
  held->release();
  // The cancelled waiter left no place behind: the lock is free.
  EXPECT_EQ(lock.waiting(), 0u);
  EXPECT_FALSE(lock.is_held());
  EXPECT_TRUE(lock.try_acquire());
}

// Released waiters get the lock in the order they came, and try_acquire
// never overtakes them.
TEST(OperationLockTest, ReleaseHandsTheLockToWaitersInArrivalOrder) {
  OperationLock lock;
  auto held = lock.try_acquire();
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      auto guard = lock.acquire(CancelToken());
      ASSERT_TRUE(guard);
      std::lock_guard record(order_mutex);
      order.push_back(i);
    });
    wait_for_queue(lock, static_cast<std::size_t>(i) + 1);  // queued before the next starts
  }
  EXPECT_FALSE(lock.try_acquire());
  held->release();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_FALSE(lock.is_held());
}

// The guard is not tied to a thread: taken on one, released on another.
TEST(OperationLockTest, GuardMovedToAnotherThreadReleasesThere) {
  OperationLock lock;
  auto guard = lock.acquire(CancelToken());
  ASSERT_TRUE(guard);
  std::thread other([moved = std::move(*guard)]() mutable { moved.release(); });
  other.join();
  EXPECT_FALSE(lock.is_held());
}

TEST(OperationLockTest, CopiesShareOneLockAndAGuardOutlivesThem) {
  std::optional<OperationGuard> guard;
  {
    OperationLock lock;
    OperationLock copy = lock;
    guard = lock.try_acquire();
    EXPECT_TRUE(copy.is_held());
  }
  guard.reset();  // the state lives as long as the guard
}

}  // namespace
}  // namespace vorlane_modules::installer
