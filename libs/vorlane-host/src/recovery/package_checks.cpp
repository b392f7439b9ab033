/*
 * Keeps checks that were put off and lets several threads share the outcome of each. The first
 * thread to settle a waiting key runs its check with the mutex released, and others settling that
 * key block until the outcome is stored. Entries are added with defer before the threads start,
 * and finish releases those in wait_finished.
 */
#include "vorlane_host/recovery/package_checks.hpp"

#include <algorithm>

namespace vorlane_host::recovery {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;

Result<void> PackageChecks::run(const Check& check) const {
  // A waiter must never wait for a check that ended without an outcome.
  try {
    return check(stop_);
  } catch (...) {
    return std::unexpected(AppError("internal_error", "Не удалось проверить пакет словаря"));
  }
}

void PackageChecks::defer(Key key, Check check) {
  std::lock_guard lock(mutex_);
  entries_.push_back(Entry{std::move(key), std::move(check), State::waiting, {}});
}

std::vector<PackageChecks::Key> PackageChecks::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<Key> keys;
  for (const auto& entry : entries_) keys.push_back(entry.key);
  return keys;
}

Result<void> PackageChecks::settle(const Key& key) {
  std::unique_lock lock(mutex_);
  auto found = std::ranges::find(entries_, key, &Entry::key);
  // A key that was never deferred counts as passed.
  if (found == entries_.end()) return {};
  if (found->state == State::waiting) {
    found->state = State::running;
    lock.unlock();
    // The table never grows once threads run, so the entry stays in place.
    auto outcome = run(found->check);
    lock.lock();
    found->outcome = std::move(outcome);
    found->state = State::done;
    found->check = nullptr;
    changed_.notify_all();
  }
  // The thread that ran the check passes straight through; a later one waits if needed and gets
  // the same stored outcome.
  changed_.wait(lock, [&] { return found->state == State::done; });
  return found->outcome;
}

void PackageChecks::finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

void PackageChecks::wait_finished() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return finished_; });
}

}  // namespace vorlane_host::recovery
