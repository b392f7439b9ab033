#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_desktop::service {

// The searches admitted and not yet ended, by request id, so that a later
// call can cancel one. An entry lives from the search's arrival, through its
// wait for a thread, until the search ends; a search cancelled while it
// waits never starts.
//
// A search names its caller (the calling window). A new search of a caller
// supersedes that caller's searches still waiting: only the latest
// keystroke's search is worth running. A search without a caller (the
// module UI host keeps its own table) supersedes nothing and is never
// superseded.
//
// Locking: one mutex, the registry's only lock, held for a look-up, an
// insertion, a removal or a `cancel` call and never during a search. Because
// `cancel` runs the token's callbacks under it, those callbacks must not call
// back into the registry.
class SearchRegistry {
 public:
  static constexpr std::size_t kMaxRunning = 64;

  // Registers `request_id` with a copy of `token` (copies share the flag) as
  // waiting, and cancels the waiting searches of the same non-empty
  // `caller`. A full registry or an id already registered: search_busy
  // "Слишком много поисковых запросов", the same error for both.
  [[nodiscard]] vorlane_model::error::Result<void> enter(
      std::string request_id, const vorlane_model::import::CancelToken& token,
      std::string caller = {});
  // Marks the waiting search as started; false when it was cancelled (or
  // superseded) before, and must not run.
  [[nodiscard]] bool start(const std::string& request_id);
  void leave(const std::string& request_id);
  // Cancels the search registered under exactly this id, waiting or
  // running; an unknown id is no error and changes nothing.
  void cancel(std::string_view request_id) const;
  // The searches registered, waiting or running.
  [[nodiscard]] std::size_t running() const;

 private:
  struct Entry {
    vorlane_model::import::CancelToken token;
    std::string caller;
    bool started = false;
  };

  mutable std::mutex mutex_;
  // guarded by mutex_
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace vorlane_desktop::service
