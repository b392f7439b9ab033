/*
 * Copies one schema of a database into the schema of the same name in another, in steps of pages,
 * so that the caller can interrupt or slow the copy between them.
 */
#include "vorlane_storage/sqlite/backup.hpp"

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

namespace vorlane_storage::sqlite {

DbResult<void> backup_database(Connection& source, Connection& target,
                               const std::function<bool()>& interrupt, std::string_view schema,
                               BackupPace pace) {
  std::string name(schema);
  sqlite3_backup* backup =
      sqlite3_backup_init(target.handle(), name.c_str(), source.handle(), name.c_str());
  if (backup == nullptr) return std::unexpected(last_error(target.handle(), SQLITE_ERROR));
  int rc = SQLITE_OK;
  while (true) {
    if (interrupt && interrupt()) {
      sqlite3_backup_finish(backup);
      return sql_fail(SQLITE_INTERRUPT, "backup interrupted");
    }
    rc = sqlite3_backup_step(backup, pace.pages_per_step);
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_OK) {
      if (pace.pause.count() > 0) std::this_thread::sleep_for(pace.pause);
      continue;
    }
    // Another user of either database may hold a lock for a while, so the same step is tried
    // again. There is no limit on the tries; only interrupt ends the wait.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    break;
  }
  // Releases the backup after failures too, and comes before last_error because it leaves the
  // backup's error on the target handle.
  int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return std::unexpected(last_error(target.handle(), rc));
  if (finished != SQLITE_OK) return std::unexpected(last_error(target.handle(), finished));
  return {};
}

}  // namespace vorlane_storage::sqlite
