#include "vorlane_storage/sqlite/sqlite_error.hpp"

#include <sqlite3.h>

namespace vorlane_storage::sqlite {

bool SqliteError::interrupted() const {
  return primary_code() == SQLITE_INTERRUPT;
}

bool SqliteError::constraint_violation() const {
  return primary_code() == SQLITE_CONSTRAINT;
}

vorlane_model::error::AppError SqliteError::to_app_error() const {
  if (primary_code() == SQLITE_FULL) return {"disk_full", kDatabaseMessage};
  return {"database_error", kDatabaseMessage};
}

}  // namespace vorlane_storage::sqlite
