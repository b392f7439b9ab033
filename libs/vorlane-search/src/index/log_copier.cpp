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
Result<void> LogCopier::copy() {
  return connection_.execute_batch(kPhaseCheckpoint);
}

void LogCopier::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!pause_.wait_for(lock, stop, kPause, [] { return false; }) && !stop.stop_requested()) {
    lock.unlock();
    auto copied = copy();
    lock.lock();
    if (!copied) {
      outcome_ = std::move(copied);
      return;
    }
  }
}

Result<void> LogCopier::finish() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  VORLANE_TRY(outcome_);
  return copy();
}

}  // namespace vorlane_search::index::detail
