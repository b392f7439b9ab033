/*
 * Keeps the searches that are admitted and not yet finished, keyed by request id, under one mutex.
 * A search enters, is marked as started when its run begins, and leaves at the end; a cancel may
 * arrive at any point between.
 */
#include "vorlane_desktop/service/search_registry.hpp"

#include <utility>

namespace vorlane_desktop::service {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;

Result<void> SearchRegistry::enter(std::string request_id,
                                   const vorlane_model::import::CancelToken& token,
                                   std::string caller) {
  std::lock_guard lock(mutex_);
  // A repeated id is refused like a full registry. This comes before the loop below, so a refused
  // search cancels nothing.
  if (entries_.size() >= kMaxRunning || entries_.contains(request_id)) {
    return std::unexpected(AppError("search_busy", "Слишком много поисковых запросов"));
  }
  if (!caller.empty()) {
    for (const auto& [id, entry] : entries_) {
      // A newer search replaces the same caller's waiting ones, while those already running go on.
      // A cancelled entry keeps its place until it leaves.
      if (!entry.started && entry.caller == caller) entry.token.cancel();
    }
  }
  entries_.emplace(std::move(request_id), Entry{token, std::move(caller)});
  return {};
}

// False means do not run: the entry is gone or was cancelled while waiting.
bool SearchRegistry::start(const std::string& request_id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(request_id);
  if (found == entries_.end()) return false;
  found->second.started = true;
  return !found->second.token.is_cancelled();
}

void SearchRegistry::leave(const std::string& request_id) {
  std::lock_guard lock(mutex_);
  entries_.erase(request_id);
}

void SearchRegistry::cancel(std::string_view request_id) const {
  std::lock_guard lock(mutex_);
  // The map is keyed by std::string; the look-up copies the id only when
  // asked to cancel, which is rare.
  auto found = entries_.find(std::string(request_id));
  if (found != entries_.end()) found->second.token.cancel();
}

std::size_t SearchRegistry::running() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace vorlane_desktop::service
