#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_model::import {

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  // The flag goes first so that a callback that looks at the token sees it
  // cancelled, and work that sees the flag also sees what was written before.
  state_->cancelled.store(true, std::memory_order_release);
  std::vector<std::shared_ptr<const Callback>> snapshot;
  {
    std::lock_guard lock(state_->callbacks_mutex);
    snapshot = state_->callbacks;
  }
  // Run unlocked: a callback may copy the token or register another one.
  for (auto& callback : snapshot) {
    (*callback)();
    callback.reset();
  }
}

void CancelToken::on_cancel(Callback callback) const {
  auto shared = std::make_shared<const Callback>(std::move(callback));
  std::lock_guard lock(state_->callbacks_mutex);
  state_->callbacks.push_back(std::move(shared));
}

std::unexpected<error::AppError> CancelToken::cancelled_error() {
  return error::fail("cancelled", "Операция отменена");
}

}  // namespace vorlane_model::import
