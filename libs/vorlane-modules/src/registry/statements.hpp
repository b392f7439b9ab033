#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_module_contracts/manifest/catalog_entry.hpp"
#include "vorlane_modules/registry/db_result.hpp"
#include "vorlane_storage/sqlite/connection.hpp"
#include "vorlane_storage/sqlite/transaction.hpp"

// Small helpers that keep every SQLite result of the registry under its own
// error conversion.
namespace vorlane_modules::registry::detail {

using vorlane_model::error::Result;
using vorlane_storage::sqlite::CachedStatement;
using vorlane_storage::sqlite::Connection;
using vorlane_storage::sqlite::Statement;

// A cached statement with ?1, ?2, ... bound to `values` (copied).
template <class... Args>
[[nodiscard]] Result<CachedStatement> bound(Connection& connection, std::string_view sql,
                                            const Args&... values) {
  auto statement = app(connection.prepare_cached(sql));
  if (!statement) return statement;
  if (auto bound = app(statement->bind_all(values...)); !bound)
    return std::unexpected(bound.error());
  return statement;
}

// Runs one statement that returns no row.
template <class... Args>
[[nodiscard]] Result<void> run(Connection& connection, std::string_view sql,
                               const Args&... values) {
  auto statement = bound(connection, sql, values...);
  if (!statement) return std::unexpected(statement.error());
  return app(statement->run());
}

[[nodiscard]] inline Result<bool> step(Statement& statement) {
  return app(statement.step());
}

// Binds bytes as a BLOB without copying them (they must outlive the run);
// empty bytes stay an empty BLOB, not NULL.
[[nodiscard]] Result<void> bind_bytes(Statement& statement, int index, const void* data,
                                      std::size_t size);
[[nodiscard]] std::string column_bytes(const Statement& row, int column);

// module_state has exactly one row; a file without it is damaged.
[[nodiscard]] std::unexpected<vorlane_model::error::AppError> missing_state_row();

// Runs `body` inside "BEGIN DEFERRED" ... "COMMIT"; any failure rolls back.
template <class F>
[[nodiscard]] auto in_transaction(Connection& connection, F&& body) -> decltype(body()) {
  auto transaction = app(vorlane_storage::sqlite::Transaction::begin(connection));
  if (!transaction) return std::unexpected(transaction.error());
  auto outcome = body();
  if (!outcome) return outcome;
  if (auto committed = app(transaction->commit()); !committed)
    return std::unexpected(committed.error());
  return outcome;
}

// A stored JSON column read back with the ordinary reader; a text that does
// not read is `invalid_data`.
template <class T>
[[nodiscard]] Result<T> parse_stored(std::string_view text) {
  auto value = vorlane_model::json::from_text<T>(text);
  if (!value) return std::unexpected(vorlane_model::error::AppError(value.error()));
  return std::move(*value);
}

// The parsed entry_json of every row a query of that one column returns.
[[nodiscard]] Result<std::vector<vorlane_module_contracts::manifest::CatalogEntry>> read_entries(
    Connection& connection, std::string_view sql);

}  // namespace vorlane_modules::registry::detail
