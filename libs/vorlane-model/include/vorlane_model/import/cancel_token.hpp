#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_model::import {

// The cancellation signal that a long operation shares with whoever may stop
// it. Copies share one flag and one callback list; a default-made token is a
// new, independent pair. Once cancelled, a token stays cancelled.
//
// Any thread may use any copy. `is_cancelled` and `check` take no lock and
// allocate nothing while the token is not cancelled, since SQLite progress
// callbacks and checksum loops call them constantly.
class CancelToken {
 public:
  using Callback = std::function<void()>;

  CancelToken();

  [[nodiscard]] bool is_cancelled() const {
    return state_->cancelled.load(std::memory_order_acquire);
  }
  // Success while not cancelled; afterwards AppError "cancelled" /
  // "Операция отменена" (not retryable). Tell cancellation from failure by
  // that code.
  [[nodiscard]] error::Result<void> check() const {
    if (!is_cancelled()) [[likely]]
      return {};
    return cancelled_error();
  }
  // Sets the flag (release), then runs every callback of the list in order
  // with no lock held. Each call runs the whole list again. Cannot fail.
  void cancel() const;

  // Adds a callback to the shared list. It runs at every later `cancel`, not
  // now: a caller that registers late must test `is_cancelled` afterwards.
  void on_cancel(Callback callback) const;

  [[nodiscard]] static std::unexpected<error::AppError> cancelled_error();

 private:
  struct State {
    std::atomic<bool> cancelled{false};
    std::mutex callbacks_mutex;
    std::vector<std::shared_ptr<const Callback>> callbacks;  // guarded by callbacks_mutex
  };
  std::shared_ptr<State> state_;
};

}  // namespace vorlane_model::import
