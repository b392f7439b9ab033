#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorlane_storage/sqlite/sqlite_error.hpp"

struct sqlite3_stmt;

namespace vorlane_storage::sqlite {

// A prepared statement, reusable through `reset`. Parameter and column
// indexes follow SQLite: parameters from 1, columns from 0.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  DbResult<void> bind(int index, std::int64_t value);
  DbResult<void> bind(int index, double value);
  // The text is copied into SQLite.
  DbResult<void> bind(int index, std::string_view text);
  DbResult<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  DbResult<void> bind_optional(int index, const std::optional<std::string>& text);
  DbResult<void> bind_null(int index);
  // Binds without a copy: `text` must stay alive and unchanged until the
  // statement is reset or the parameter rebound. For hot loops.
  DbResult<void> bind_borrowed(int index, std::string_view text);
  DbResult<void> bind_optional_borrowed(int index, const std::optional<std::string>& text);
  DbResult<void> bind_blob_borrowed(int index, const void* data, std::size_t size);

  // Binds the values to ?1, ?2, ... in order (texts copied); stops at the
  // first failure. Integers, texts and optional texts.
  template <class... Args>
  DbResult<void> bind_all(const Args&... values) {
    int index = 0;
    DbResult<void> outcome;
    ((outcome ? (void)(outcome = bind_value(++index, values)) : (void)0), ...);
    return outcome;
  }

  // true: a row is ready to be read; false: the statement has finished.
  [[nodiscard]] DbResult<bool> step();
  // Steps a statement that must return no row (an insert, an update).
  [[nodiscard]] DbResult<void> run();
  // Resets for the next execution and clears the bindings.
  void reset();

  [[nodiscard]] bool is_null(int column) const;
  [[nodiscard]] std::int64_t int64(int column) const;
  [[nodiscard]] double real(int column) const;
  // Valid until the next step, reset or column conversion of this column.
  [[nodiscard]] std::string_view text(int column) const;
  [[nodiscard]] std::optional<std::string> optional_text(int column) const;
  // The column's bytes, valid like `text`; empty for NULL.
  [[nodiscard]] std::span<const std::byte> blob(int column) const;
  [[nodiscard]] std::string string(int column) const { return std::string(text(column)); }
  [[nodiscard]] int column_count() const;
  // The highest ?N the statement names.
  [[nodiscard]] int parameter_count() const;

  [[nodiscard]] sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  DbResult<void> check(int rc) const;
  DbResult<void> bind_value(int index, std::int64_t value) { return bind(index, value); }
  DbResult<void> bind_value(int index, std::string_view text) { return bind(index, text); }
  DbResult<void> bind_value(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  DbResult<void> bind_value(int index, const char* text) {
    return bind(index, std::string_view(text));
  }
  DbResult<void> bind_value(int index, const std::optional<std::string>& text) {
    return bind_optional(index, text);
  }
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace vorlane_storage::sqlite
