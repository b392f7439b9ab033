#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_search::index::detail {

// Copies the index's write-ahead log into the database on a thread of its
// own while a phase writes, so that the writer goes on inserting instead of
// stopping to copy and sync what its batches committed. Only committed
// rows are copied (a passive checkpoint, which never waits for the writer
// nor disturbs its open transaction); what a reader still uses stays in the
// log for a later copy. The thread alone uses its connection.
class LogCopier {
 public:
  // How long the thread rests between copies; a copy with nothing new to
  // take costs a look at the log's header.
  static constexpr std::chrono::milliseconds kPause{50};

  // Opens the thread's connection to the existing index at `database` and
  // starts copying.
  [[nodiscard]] static vorlane_model::error::Result<std::unique_ptr<LogCopier>> start(
      const std::filesystem::path& database);

  LogCopier(const LogCopier&) = delete;
  LogCopier& operator=(const LogCopier&) = delete;
  // Stops the thread after its copy; `thread_` then joins it.
  ~LogCopier() = default;

  // Stops the thread, then copies on its connection what has been committed
  // by now and syncs it: the phase's rows are in the database when this
  // answers. Answers the first failed copy, the thread's or this one.
  [[nodiscard]] vorlane_model::error::Result<void> finish();

 private:
  explicit LogCopier(vorlane_storage::sqlite::Connection connection);

  void run(std::stop_token stop);
  vorlane_model::error::Result<void> copy();

  vorlane_storage::sqlite::Connection connection_;  // the thread's until it is joined
  std::mutex mutex_;
  std::condition_variable_any pause_;
  // The thread's first failed copy; after it the thread stops copying.
  vorlane_model::error::Result<void> outcome_;
  // Last, so that it starts once the rest is built and is joined before
  // the rest goes.
  std::jthread thread_;
};

}  // namespace vorlane_search::index::detail
