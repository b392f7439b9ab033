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
  // disk_full for SQLITE_FULL, database_error for everything else, both with
  // the same message.
  [[nodiscard]] vorlane_model::error::AppError to_app_error() const;
  // The one fixed conversion, implicit so that a database failure passes up
  // through `VORLANE_TRY` and `return` in a function returning `Result<T>`.
  operator vorlane_model::error::AppError() const {  // NOLINT(google-explicit-constructor)
    return to_app_error();
  }
};

}  // namespace sqlite

// The result of every SQLite-layer call; `[[nodiscard]]` on the type, so a
// dropped one does not compile. It converts to `Result<T>` implicitly, its
// failure by the conversion above; `app()` spells the same conversion out.
template <class T>
class [[nodiscard]] DbResult : public std::expected<T, sqlite::SqliteError> {
  using Base = std::expected<T, sqlite::SqliteError>;

 public:
  using Base::Base;
  DbResult(Base other)  // NOLINT(google-explicit-constructor)
      : Base(std::move(other)) {}

  // Without this, std::expected's comparison with a plain value would take
  // the other result for that value and never end.
  friend bool operator==(const DbResult& left, const DbResult& right) {
    return static_cast<const Base&>(left) == static_cast<const Base&>(right);
  }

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
