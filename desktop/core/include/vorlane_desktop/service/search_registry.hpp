#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_desktop::service {

// The searches running right now, by request id, so that a later call can
// cancel one. An entry lives exactly while its search runs.
//
// Locking: one mutex, the registry's only lock, held for a look-up, an
// insertion, a removal or a `cancel` call and never during a search. Because
// `cancel` runs the token's callbacks under it, those callbacks must not call
// back into the registry.
class SearchRegistry {
 public:
  static constexpr std::size_t kMaxRunning = 64;

  // Registers `request_id` with a copy of `token` (copies share the flag).
  // A full registry or an id already running: search_busy "Слишком много
  // поисковых запросов", the same error for both.
  [[nodiscard]] vorlane_model::error::Result<void> enter(
      std::string request_id, const vorlane_model::import::CancelToken& token);
  void leave(const std::string& request_id);
  // Cancels the search running under exactly this id; an unknown id is no
  // error and changes nothing.
  void cancel(std::string_view request_id) const;
  [[nodiscard]] std::size_t running() const;

 private:
  mutable std::mutex mutex_;
  // guarded by mutex_
  std::unordered_map<std::string, vorlane_model::import::CancelToken> running_;
};

}  // namespace vorlane_desktop::service
