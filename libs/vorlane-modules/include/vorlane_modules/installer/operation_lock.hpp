#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_modules::installer {

class OperationGuard;

// Admits one module operation at a time (installation, rollback, removal,
// the Core update's pause). A handle: copies share one lock.
//
// It is not a thread's mutex: the holder is an OperationGuard, which may be
// moved to and released on any thread, so an operation may begin on one
// thread and end on another. Waiters are served first come, first served:
// a release hands the lock straight to the oldest waiter, and try_acquire
// never overtakes a waiter. A wait ends early when its token is cancelled.
//
// Its internal mutex is held only to change the queue; it is taken outside
// every other lock of module management (a waiter holds nothing else of the
// manager while it waits).
//
// The program's order of its long-held locks, never taken the other way:
//   1. the Core update's lock;
//   2. this module operation lock;
//   3. the library engine's writer guard.
// A removal therefore waits for this lock before it takes the writer guard:
// queued behind an install it blocks no library write, and it cannot
// deadlock with a Core update that holds this lock and then waits for the
// guard.
class OperationLock {
 public:
  OperationLock();

  // Waits until this caller holds the lock; `cancelled` "Операция
  // отменена" when `cancel` is or becomes cancelled first (the lock is then
  // not held and the place in the queue is given up).
  [[nodiscard]] vorlane_model::error::Result<OperationGuard> acquire(
      const vorlane_model::import::CancelToken& cancel) const;

  // Waits at most `limit` in the queue; none when the lock did not come in
  // that time (the place in the queue is then given up).
  [[nodiscard]] std::optional<OperationGuard> acquire_within(std::chrono::milliseconds limit) const;

  // The lock now, when nobody holds it and nobody waits for it; else none.
  [[nodiscard]] std::optional<OperationGuard> try_acquire() const;

  // Whether a guard holds it, and how many callers wait, at this moment
  // (snapshots, for tests and diagnostics).
  [[nodiscard]] bool is_held() const;
  [[nodiscard]] std::size_t waiting() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Holds the operation lock until it is released or destroyed, and keeps the
// lock's state alive meanwhile. Movable, not copyable; any thread may
// release it.
class OperationGuard {
 public:
  OperationGuard(OperationGuard&& other) noexcept = default;
  OperationGuard& operator=(OperationGuard&& other) noexcept;
  OperationGuard(const OperationGuard&) = delete;
  OperationGuard& operator=(const OperationGuard&) = delete;
  ~OperationGuard() { release(); }

  // Hands the lock to the oldest waiter, or frees it; a second call does
  // nothing.
  void release();
  [[nodiscard]] bool holds() const { return state_ != nullptr; }

 private:
  friend class OperationLock;
  explicit OperationGuard(std::shared_ptr<OperationLock::State> state) : state_(std::move(state)) {}

  std::shared_ptr<OperationLock::State> state_;
};

}  // namespace vorlane_modules::installer
