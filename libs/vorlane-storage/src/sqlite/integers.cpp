/*
 * Converts between unsigned 64-bit values and SQLite's signed integers, failing where a plain cast
 * would change the value.
 */
#include "vorlane_storage/sqlite/integers.hpp"

#include <sqlite3.h>

#include <limits>
#include <string>

namespace vorlane_storage {

vorlane_model::error::Result<std::int64_t> to_sqlite_integer(std::uint64_t value) {
  // 9223372036854775807 still fits; one more would turn negative in the cast.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return vorlane_model::error::fail("integer_out_of_range", kIntegerOutOfRangeMessage);
  return static_cast<std::int64_t>(value);
}

// Without the check, -1 would read back as 18446744073709551615.
DbResult<std::uint64_t> to_u64(std::int64_t value) {
  if (value < 0)
    return sqlite::sql_fail(SQLITE_RANGE, "integral value out of range: " + std::to_string(value));
  return static_cast<std::uint64_t>(value);
}

// Repeats to_u64's failure with the column index in front, so the detail tells which column held
// the value.
DbResult<std::uint64_t> read_u64(const sqlite::Statement& row, int column) {
  auto value = to_u64(row.int64(column));
  if (!value)
    return sqlite::sql_fail(SQLITE_RANGE,
                            "column " + std::to_string(column) + ": " + value.error().detail);
  return value;
}

}  // namespace vorlane_storage
