#pragma once

#include <cstdint>
#include <utility>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_storage/sqlite/sqlite_error.hpp"
#include "vorlane_storage/sqlite/statement.hpp"

namespace vorlane_modules::registry {

inline constexpr const char* kDatabaseMessage = "Не удалось выполнить операцию с registry модулей";
inline constexpr const char* kIntegerOverflowMessage = "Число выходит за диапазон registry";

// The registry's own reading of a SQLite failure: a full disk is
// `disk_full`, everything else `module_database_error`, both with the same
// message. The storage layer's own conversion names the profile's database,
// so registry code never lets a SQLite result pass up unconverted.
[[nodiscard]] vorlane_model::error::AppError database_error(
    const vorlane_storage::sqlite::SqliteError& failure);

template <class T>
[[nodiscard]] vorlane_model::error::Result<T> app(vorlane_storage::DbResult<T>&& result) {
  if (!result) return std::unexpected(database_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// SQLite integers are signed: a counter above INT64_MAX is refused with
// `module_integer_overflow` before any statement sees it.
[[nodiscard]] vorlane_model::error::Result<std::int64_t> to_sqlite_integer(std::uint64_t value);

// An INTEGER column read as unsigned; a negative stored value is a database
// failure.
[[nodiscard]] vorlane_model::error::Result<std::uint64_t> read_u64(
    const vorlane_storage::sqlite::Statement& row, int column);

}  // namespace vorlane_modules::registry
