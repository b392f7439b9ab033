#include "vorlane_modules/installer/operation_lock.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace vorlane_modules::installer {

namespace {

// One caller in the queue; `granted` is set by the release that hands the
// lock over to it.
struct Waiter {
  bool granted = false;
};

}  // namespace

struct OperationLock::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;                            // guarded by mutex
  std::deque<std::shared_ptr<Waiter>> waiters;  // guarded by mutex, oldest first

  void remove(const std::shared_ptr<Waiter>& waiter) { std::erase(waiters, waiter); }
};

OperationLock::OperationLock() : state_(std::make_shared<State>()) {}

vorlane_model::error::Result<OperationGuard> OperationLock::acquire(
    const vorlane_model::import::CancelToken& cancel) const {
  std::unique_lock lock(state_->mutex);
  if (auto live = cancel.check(); !live) return std::unexpected(std::move(live).error());
  if (!state_->held && state_->waiters.empty()) {
    state_->held = true;
    return OperationGuard(state_);
  }
  auto waiter = std::make_shared<Waiter>();
  state_->waiters.push_back(waiter);
  // The wake-up takes the state's mutex, so a cancel between the check above
  // and the wait below is seen by the wait's predicate. A weak handle: the
  // token may outlive the lock.
  cancel.on_cancel([weak = std::weak_ptr<State>(state_)] {
    if (auto state = weak.lock()) {
      std::lock_guard relock(state->mutex);
      state->changed.notify_all();
    }
  });
  state_->changed.wait(lock, [&] { return waiter->granted || cancel.is_cancelled(); });
  if (waiter->granted) return OperationGuard(state_);
  state_->remove(waiter);
  return vorlane_model::import::CancelToken::cancelled_error();
}

std::optional<OperationGuard> OperationLock::acquire_within(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  if (!state_->held && state_->waiters.empty()) {
    state_->held = true;
    return OperationGuard(state_);
  }
  auto waiter = std::make_shared<Waiter>();
  state_->waiters.push_back(waiter);
  // A grant that comes as the time runs out is still seen by the predicate,
  // so no release is lost on a waiter that has left.
  if (state_->changed.wait_for(lock, limit, [&] { return waiter->granted; })) {
    return OperationGuard(state_);
  }
  state_->remove(waiter);
  return std::nullopt;
}

std::optional<OperationGuard> OperationLock::try_acquire() const {
  std::lock_guard lock(state_->mutex);
  if (state_->held || !state_->waiters.empty()) return std::nullopt;
  state_->held = true;
  return OperationGuard(state_);
}

bool OperationLock::is_held() const {
  std::lock_guard lock(state_->mutex);
  return state_->held;
}

std::size_t OperationLock::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiters.size();
}

OperationGuard& OperationGuard::operator=(OperationGuard&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

void OperationGuard::release() {
  auto state = std::exchange(state_, nullptr);
  if (!state) return;
  std::lock_guard lock(state->mutex);
  if (state->waiters.empty()) {
    state->held = false;
    return;
  }
  // Straight to the oldest waiter: the lock never looks free in between,
  // so try_acquire cannot slip in ahead of the queue.
  state->waiters.front()->granted = true;
  state->waiters.pop_front();
  state->changed.notify_all();
}

}  // namespace vorlane_modules::installer
