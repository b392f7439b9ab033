#pragma once

#include <expected>
#include <string>
#include <utility>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_storage {

inline constexpr const char* kDatabaseMessage = "Не удалось выполнить операцию с локальной базой";

namespace sqlite {

// A failure of the SQLite layer: SQLite's extended result code (or the code
// the layer chose for a misuse it caught itself) and SQLite's text, kept only
// for debugging; it never reaches an AppError.
struct SqliteError {
  int code = 0;
  std::string detail;

  [[nodiscard]] int primary_code() const { return code & 0xff; }
  [[nodiscard]] bool interrupted() const;
  [[nodiscard]] bool constraint_violation() const;
  // The file is not a database or is damaged (SQLITE_CORRUPT, SQLITE_NOTADB).
  [[nodiscard]] bool damaged() const;
  // SQLite's generic SQLITE_ERROR: bad SQL, or a table that is not there.
  [[nodiscard]] bool generic_error() const;
  // disk_full for SQLITE_FULL, database_error for everything else, both with
  // the same message.
  [[nodiscard]] vorlane_model::error::AppError to_app_error() const;
};

}  // namespace sqlite

// The result of every SQLite-layer call. `app()` is the one conversion of its
// failure into an AppError; success passes through unchanged.
template <class T>
class DbResult : public std::expected<T, sqlite::SqliteError> {
 public:
  using std::expected<T, sqlite::SqliteError>::expected;
  DbResult(std::expected<T, sqlite::SqliteError> other)  // NOLINT(google-explicit-constructor)
      : std::expected<T, sqlite::SqliteError>(std::move(other)) {}

  [[nodiscard]] vorlane_model::error::Result<T> app() && {
    if (!this->has_value()) return std::unexpected(this->error().to_app_error());
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(**this);
    }
  }
};

namespace sqlite {

inline std::unexpected<SqliteError> sql_fail(int code, std::string detail = {}) {
  return std::unexpected(SqliteError{code, std::move(detail)});
}

}  // namespace sqlite

}  // namespace vorlane_storage
