#include "vorlane_desktop/service/search_registry.hpp"

#include <utility>

namespace vorlane_desktop::service {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;

Result<void> SearchRegistry::enter(std::string request_id,
                                   const vorlane_model::import::CancelToken& token) {
  std::lock_guard lock(mutex_);
  if (running_.size() >= kMaxRunning || running_.contains(request_id)) {
    return std::unexpected(AppError("search_busy", "Слишком много поисковых запросов"));
  }
  running_.emplace(std::move(request_id), token);
  return {};
}

void SearchRegistry::leave(const std::string& request_id) {
  std::lock_guard lock(mutex_);
  running_.erase(request_id);
}

void SearchRegistry::cancel(std::string_view request_id) const {
  std::lock_guard lock(mutex_);
  // The map is keyed by std::string; the look-up copies the id only when
  // asked to cancel, which is rare.
  auto found = running_.find(std::string(request_id));
  if (found != running_.end()) found->second.cancel();
}

std::size_t SearchRegistry::running() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

}  // namespace vorlane_desktop::service
