#pragma once

#include <cstdint>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_storage/sqlite/statement.hpp"

namespace vorlane_storage {

inline constexpr const char* kIntegerOutOfRangeMessage = "Число выходит за диапазон SQLite";

// SQLite stores unsigned 64-bit counters as signed integers: a value above
// INT64_MAX cannot be written (`integer_out_of_range`).
[[nodiscard]] vorlane_model::error::Result<std::int64_t> to_sqlite_integer(std::uint64_t value);

// Reads an INTEGER column as unsigned; a negative stored value is a layer
// failure (database_error through `app()`).
[[nodiscard]] DbResult<std::uint64_t> read_u64(const sqlite::Statement& row, int column);
// The same rule for an integer already read.
[[nodiscard]] DbResult<std::uint64_t> to_u64(std::int64_t value);

}  // namespace vorlane_storage
