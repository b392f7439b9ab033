#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_host::recovery {

// The file checks of the active packages that the opening leaves for after
// it: hashing every package of a large library takes seconds, and a search
// reads only the index. The job worker runs them one after the other before
// its first job; an article reader that needs a version first runs that
// version's check itself, or waits while another thread runs it, so nothing
// is read from a package before its check passed.
//
// One mutex guards the table; a check runs without it, on the thread that
// claimed it, and the others wait on the condition variable. The table is
// filled by the opening before any other thread sees it.
class PackageChecks {
 public:
  using Key = std::pair<std::string, std::string>;  // dictionary id, version
  using Check =
      std::function<vorlane_model::error::Result<void>(const vorlane_model::import::CancelToken&)>;

  // Only while the engine opens, before its threads start.
  void defer(Key key, Check check);
  // The keys in the order they were deferred.
  [[nodiscard]] std::vector<Key> keys() const;
  // The outcome of `key`'s check, run here when no thread has claimed it
  // yet; success for a key that was never deferred.
  [[nodiscard]] vorlane_model::error::Result<void> settle(const Key& key);
  // Called by the job worker once every check ran and what failed was
  // repaired; wakes `wait_finished`.
  void finish();
  void wait_finished();
  // Cancels the checks not yet run and the one running: the engine closes.
  void stop() { stop_.cancel(); }
  [[nodiscard]] bool stopped() const { return stop_.is_cancelled(); }

 private:
  enum class State { waiting, running, done };
  struct Entry {
    Key key;
    Check check;
    State state = State::waiting;
    vorlane_model::error::Result<void> outcome;
  };

  [[nodiscard]] vorlane_model::error::Result<void> run(const Check& check) const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;  // guarded by mutex_
  bool finished_ = false;       // guarded by mutex_
  vorlane_model::import::CancelToken stop_;
};

}  // namespace vorlane_host::recovery
