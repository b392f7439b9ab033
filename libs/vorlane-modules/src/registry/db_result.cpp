/*
 * Converts values and failures between the registry and SQLite: storage errors become application
 * errors, unsigned integers are checked against SQLite's signed range, and raw bytes go in and out
 * of blob columns.
 */
#include "vorlane_modules/registry/db_result.hpp"

#include <sqlite3.h>

#include <limits>

#include "statements.hpp"
#include "vorlane_modules/registry/ref_key.hpp"
#include "vorlane_storage/sqlite/integers.hpp"

namespace vorlane_modules::registry {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;

AppError database_error(const vorlane_storage::sqlite::SqliteError& failure) {
  if (failure.primary_code() == SQLITE_FULL) return {"disk_full", kDatabaseMessage};
  return {"module_database_error", kDatabaseMessage};
}

Result<std::int64_t> to_sqlite_integer(std::uint64_t value) {
  // 2^63-1 still fits; 2^63 would turn negative in the cast.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return vorlane_model::error::fail("module_integer_overflow", kIntegerOverflowMessage);
  return static_cast<std::int64_t>(value);
}

Result<std::uint64_t> read_u64(const vorlane_storage::sqlite::Statement& row, int column) {
  return app(vorlane_storage::read_u64(row, column));
}

std::string ref_key(const vorlane_module_contracts::manifest::ModuleRef& ref) {
  // With the archive hash in the key, two different archives of the same id, version and target
  // stay distinct.
  return ref.id.str() + "/" + ref.version.text() + "/" + ref.target + "/" + ref.archive_sha256;
}

namespace detail {

Result<void> bind_bytes(Statement& statement, int index, const void* data, std::size_t size) {
  // SQLite binds a null pointer as NULL rather than as an empty blob, so empty input borrows this
  // byte's address with size 0. Being static, it outlives the statement; a caller's own data must
  // stay alive until the statement has run.
  static constexpr std::uint8_t kNothing = 0;
  return app(statement.bind_blob_borrowed(index, size == 0 ? &kNothing : data, size));
}

std::string column_bytes(const Statement& row, int column) {
  auto bytes = row.blob(column);
  // Copied because SQLite's column memory is valid only until the statement steps or resets.
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::unexpected<AppError> missing_state_row() {
  return std::unexpected(database_error({SQLITE_CORRUPT, "module_state has no row"}));
}

}  // namespace detail

}  // namespace vorlane_modules::registry
