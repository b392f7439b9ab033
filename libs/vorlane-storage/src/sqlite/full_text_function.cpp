/*
 * Registers C++ callables as FTS5 auxiliary functions and gives each call a typed view of the
 * current match. create_full_text_function gets the module API from full_text_api, boxes the
 * callable on the heap and registers the box with invoke and destroy. When a query uses the
 * function, invoke unwraps the box and passes it a FullTextRow that lives on the stack. The body
 * reads the match through that row and answers through result or result_error, and it must not
 * keep the row after returning.
 */
#include "vorlane_storage/sqlite/full_text_function.hpp"

#include <sqlite3.h>

#include <memory>
#include <string>

#include "fts5_api.hpp"

namespace vorlane_storage::sqlite {

namespace {

using Body = std::function<void(FullTextRow&)>;

// The signature is fixed by FTS5. The user data is the box registered below, so the cast must name
// the same Body type.
void invoke(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
            sqlite3_value** argv) {
  auto* body = static_cast<Body*>(api->xUserData(fts));
  FullTextRow row(api, fts, context, argc, argv);
  (*body)(row);
}

// SQLite calls this once it drops the function, for example when the connection closes.
void destroy(void* body) {
  delete static_cast<Body*>(body);
}

}  // namespace

// Index 0 is the first argument after the table name, which FTS5 does not pass on. The index is
// not checked against argc.
double FullTextRow::real_argument(int index) const {
  return sqlite3_value_double(argv_[index]);
}

DbResult<int> FullTextRow::instance_count() const {
  int count = 0;
  const int rc = api_->xInstCount(fts_, &count);
  if (rc != SQLITE_OK) return sql_fail(rc, "xInstCount");
  return count;
}

// Valid indexes run from 0 to instance_count() - 1.
DbResult<FullTextRow::Instance> FullTextRow::instance(int index) const {
  Instance out;
  const int rc = api_->xInst(fts_, index, &out.phrase, &out.column, &out.offset);
  if (rc != SQLITE_OK) return sql_fail(rc, "xInst");
  return out;
}

// The size is counted in tokens, not bytes.
DbResult<int> FullTextRow::column_size(int column) const {
  int size = 0;
  const int rc = api_->xColumnSize(fts_, column, &size);
  if (rc != SQLITE_OK) return sql_fail(rc, "xColumnSize");
  return size;
}

DbResult<std::int64_t> FullTextRow::row_count() const {
  sqlite3_int64 rows = 0;
  const int rc = api_->xRowCount(fts_, &rows);
  if (rc != SQLITE_OK) return sql_fail(rc, "xRowCount");
  return static_cast<std::int64_t>(rows);
}

DbResult<std::int64_t> FullTextRow::column_total_size(int column) const {
  sqlite3_int64 tokens = 0;
  const int rc = api_->xColumnTotalSize(fts_, column, &tokens);
  if (rc != SQLITE_OK) return sql_fail(rc, "xColumnTotalSize");
  return static_cast<std::int64_t>(tokens);
}

void FullTextRow::result(std::int64_t value) {
  sqlite3_result_int64(context_, value);
}

void FullTextRow::result(double value) {
  sqlite3_result_double(context_, value);
}

void FullTextRow::result_error(const SqliteError& error) {
  // Code 0 is SQLITE_OK and names no failure, so it is reported as SQLITE_ERROR.
  sqlite3_result_error_code(context_, error.code == 0 ? SQLITE_ERROR : error.code);
}

DbResult<void> create_full_text_function(Connection& connection, std::string_view name,
                                         std::function<void(FullTextRow&)> body) {
  auto api = detail::full_text_api(connection);
  if (!api) return std::unexpected(std::move(api.error()));
  auto owned = std::make_unique<Body>(std::move(body));
  // A string_view need not end in a null byte, but c_str() does.
  const std::string text(name);
  // SQLite owns the body once the call succeeds, and never saw it otherwise.
  const int rc = (*api)->xCreateFunction(*api, text.c_str(), owned.get(), invoke, destroy);
  if (rc != SQLITE_OK) return sql_fail(rc, "xCreateFunction " + text);
  (void)owned.release();
  return {};
}

namespace detail {

DbResult<fts5_api*> full_text_api(Connection& connection) {
  auto statement = connection.prepare("SELECT fts5(?1)");
  if (!statement) return std::unexpected(std::move(statement.error()));
  fts5_api* api = nullptr;
  // SQLite compares the pointer type by its text, so a different string here would leave api null.
  const int rc = sqlite3_bind_pointer(statement->handle(), 1, static_cast<void*>(&api),
                                      "fts5_api_ptr", nullptr);
  if (rc != SQLITE_OK) return sql_fail(rc, "bind fts5_api_ptr");
  // Stepping runs fts5(), which writes through the bound address. Until then api is still null.
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (api == nullptr) return sql_fail(SQLITE_ERROR, "no fts5 module");
  return api;
}

}  // namespace detail

}  // namespace vorlane_storage::sqlite
