#include "index/log_copier.hpp"

#include <memory>
#include <utility>

#include "index/schema.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_search::index::detail {

using vorlane_model::error::Result;
using vorlane_storage::sqlite::Connection;
using vorlane_storage::sqlite::OpenOptions;

Result<std::unique_ptr<LogCopier>> LogCopier::start(const std::filesystem::path& database) {
  OpenOptions options;
  options.create = false;
  VORLANE_ASSIGN_OR_RETURN(auto connection, Connection::open(database, options));
  return std::unique_ptr<LogCopier>(new LogCopier(std::move(connection)));
}

LogCopier::LogCopier(Connection connection)
    : connection_(std::move(connection)), thread_([this](std::stop_token stop) { run(stop); }) {}

// A passive copy takes what it can without waiting: busy with a reader or
// another copy, it leaves the rest for the next one and still succeeds.
// Its row holds the frames in the log and those of them in the database.
Result<bool> LogCopier::copy() {
  VORLANE_ASSIGN_OR_RETURN(auto statement, connection_.prepare(kPhaseCheckpoint));
  VORLANE_ASSIGN_OR_RETURN(bool row, statement.step());
  return row && statement.int64(1) == statement.int64(2);
}

// A copy that began after the last release and found the whole log in the
// database has taken every commit of the phase released: the thread ends,
// unless a phase took the copier over meanwhile.
void LogCopier::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!pause_.wait_for(lock, stop, kPause, [] { return false; }) && !stop.stop_requested()) {
    const bool released = released_;
    const std::uint64_t holder = holder_;
    lock.unlock();
    auto copied = copy();
    lock.lock();
    if (!copied) {
      outcome_ = std::unexpected(std::move(copied.error()));
      break;
    }
    if (*copied && released && released_ && holder == holder_) break;
  }
  ended_ = true;
}

bool LogCopier::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  return !ended_;
}

bool LogCopier::resume() {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  released_ = false;
  ++holder_;
  return true;
}

Result<void> LogCopier::finish() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  VORLANE_TRY(outcome_);
  VORLANE_TRY(copy());
  return {};
}

}  // namespace vorlane_search::index::detail
