/*
 * Owns one prepared statement and wraps its life cycle: bind the parameters, step through the
 * rows, read the columns, then reset for another use. Failures of binding and stepping come back
 * as DbResult, with the details taken from the connection behind the statement. Parameter indexes
 * start at 1 and column indexes at 0. Views returned by text and blob point into the current row
 * and end with the next step, reset or destruction.
 */
#include "vorlane_storage/sqlite/statement.hpp"

#include <sqlite3.h>

#include <climits>
#include <utility>

#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_storage::sqlite {

// The source is left with a null statement, which its destructor may finalize as a no-op.
Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The old statement is released before its pointer is overwritten, or it would leak and keep
    // the connection from closing.
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

DbResult<void> Statement::check(int rc) const {
  if (rc == SQLITE_OK) return {};
  return std::unexpected(last_error(sqlite3_db_handle(stmt_), rc));
}

DbResult<void> Statement::bind(int index, std::int64_t value) {
  return check(sqlite3_bind_int64(stmt_, index, value));
}

DbResult<void> Statement::bind(int index, double value) {
  return check(sqlite3_bind_double(stmt_, index, value));
}

// Copies the text, so the caller's buffer may change or vanish before the statement runs.
DbResult<void> Statement::bind(int index, std::string_view text) {
  return check(
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

DbResult<void> Statement::bind_optional(int index, const std::optional<std::string>& text) {
  if (!text) return bind_null(index);
  return bind(index, std::string_view(*text));
}

DbResult<void> Statement::bind_null(int index) {
  return check(sqlite3_bind_null(stmt_, index));
}

// SQLite keeps only the pointer. The text must stay alive and unchanged until the parameter is
// bound again, cleared or the statement is finalized.
DbResult<void> Statement::bind_borrowed(int index, std::string_view text) {
  return check(
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

DbResult<void> Statement::bind_optional_borrowed(int index,
                                                 const std::optional<std::string>& text) {
  if (!text) return bind_null(index);
  return bind_borrowed(index, std::string_view(*text));
}

DbResult<void> Statement::bind_blob_borrowed(int index, const void* data, std::size_t size) {
  return check(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_STATIC));
}

// True means a row is ready to read, false that the statement has finished.
DbResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is captured before the reset, so a later call cannot replace the connection's
  // message.
  SqliteError error = last_error(sqlite3_db_handle(stmt_), rc);
  // A failed statement must be reset before it can run again.
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(error));
}

// For statements that yield no rows. A row counts as misuse, and the statement is reset so that it
// does not stay active.
DbResult<void> Statement::run() {
  auto row = step();
  if (!row) return std::unexpected(row.error());
  if (*row) {
    sqlite3_reset(stmt_);
    return sql_fail(SQLITE_MISUSE, "statement returned rows where none were expected");
  }
  return {};
}

// SQLite's own reset keeps the bindings; clearing them too stops old values, and borrowed
// pointers, from reaching the next run.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::int64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const {
  return sqlite3_column_double(stmt_, column);
}

std::string_view Statement::text(int column) const {
  // The column's value is looked up once and read twice, instead of once for
  // the text and again for its length: a page reads thousands of columns.
  // Every connection is opened without a mutex and used by one thread at a
  // time, so the value may be read directly.
  sqlite3_value* value = sqlite3_column_value(stmt_, column);
  const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

std::span<const std::byte> Statement::blob(int column) const {
  const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(stmt_, column));
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

// Keeps NULL apart from an empty string, which text() alone cannot do, and returns an owned copy.
std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return std::string(text(column));
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

int Statement::parameter_count() const {
  return sqlite3_bind_parameter_count(stmt_);
}

}  // namespace vorlane_storage::sqlite
