#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_storage::sqlite {

// How fast a copy walks the source: pages per step and the pause after each
// step, during which the source is free for its own readers and writers.
struct BackupPace {
  int pages_per_step = 1024;
  std::chrono::milliseconds pause{0};
};

// Copies the database `schema` of `source` into `target` through SQLite's
// online backup interface, a batch of pages at a time, so writers of the
// source are only briefly held up. `interrupt`, when set, is asked between
// batches; a true answer stops the copy with SQLITE_INTERRUPT. The target
// connection's own settings (synchronous=FULL for durable copies) apply.
[[nodiscard]] DbResult<void> backup_database(Connection& source, Connection& target,
                                             const std::function<bool()>& interrupt = {},
                                             std::string_view schema = "main",
                                             BackupPace pace = {});

}  // namespace vorlane_storage::sqlite
