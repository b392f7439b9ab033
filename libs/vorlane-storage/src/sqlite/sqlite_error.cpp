/*
 * Sorts SQLite failures by primary code and turns them into application errors.
 */
#include "vorlane_storage/sqlite/sqlite_error.hpp"

#include <sqlite3.h>

namespace vorlane_storage::sqlite {

bool SqliteError::interrupted() const {
  return primary_code() == SQLITE_INTERRUPT;
}

bool SqliteError::constraint_violation() const {
  return primary_code() == SQLITE_CONSTRAINT;
}

bool SqliteError::damaged() const {
  return primary_code() == SQLITE_CORRUPT || primary_code() == SQLITE_NOTADB;
}

bool SqliteError::generic_error() const {
  return primary_code() == SQLITE_ERROR;
}

// A full disk gets its own code, and other failures share database_error. The message is the same
// for both, so callers must tell them apart by code.
vorlane_model::error::AppError SqliteError::to_app_error() const {
  if (primary_code() == SQLITE_FULL) return {"disk_full", kDatabaseMessage};
  return {"database_error", kDatabaseMessage};
}

}  // namespace vorlane_storage::sqlite
