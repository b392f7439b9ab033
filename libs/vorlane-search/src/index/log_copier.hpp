#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_search::index::detail {

// Copies the index's write-ahead log into the database on a thread of its
// own while phases write, so that the writer goes on inserting instead of
// stopping to copy and sync what its batches committed. Only committed
// rows are copied (a passive checkpoint, which never waits for the writer
// nor disturbs its open transaction); what a reader still uses stays in the
// log for a later copy. The thread alone uses its connection.
//
// A phase's rows are durable once its commit has synced them in the log
// (the phases commit with full synchronous writes); the copy into the
// database is not needed for that, so a phase answers without waiting for
// it: once released, the thread goes on copying and ends by itself when a
// copy finds the whole log in the database. The next phase takes it over
// if it still runs.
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

  // The phase that held the copier has ended: the thread copies on until
  // the whole log is in the database, then ends. False when it has ended
  // already, after a failed copy.
  [[nodiscard]] bool release();
  // Holds the copier for another phase; false once its thread has ended
  // (all copied, or a copy failed): a new copier takes over then.
  [[nodiscard]] bool resume();
  // Stops the thread, then copies on its connection what has been committed
  // by now and syncs it: the phase's rows are in the database when this
  // answers. Answers the first failed copy, the thread's or this one.
  [[nodiscard]] vorlane_model::error::Result<void> finish();

 private:
  explicit LogCopier(vorlane_storage::sqlite::Connection connection);

  void run(std::stop_token stop);
  // Whether the copy found the whole log in the database.
  vorlane_model::error::Result<bool> copy();

  vorlane_storage::sqlite::Connection connection_;  // the thread's until it is joined
  std::mutex mutex_;
  std::condition_variable_any pause_;
  bool released_ = false;     // guarded by mutex_
  std::uint64_t holder_ = 0;  // guarded by mutex_; counts the phases that took it over
  bool ended_ = false;        // guarded by mutex_
  // The thread's first failed copy; after it the thread ends. Read once
  // the thread has ended.
  vorlane_model::error::Result<void> outcome_;
  // Last, so that it starts once the rest is built and is joined before
  // the rest goes.
  std::jthread thread_;
};

}  // namespace vorlane_search::index::detail
