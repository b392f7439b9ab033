#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "vorlane_storage/sqlite/connection.hpp"

struct Fts5ExtensionApi;
struct Fts5Context;
struct sqlite3_context;
struct sqlite3_value;

namespace vorlane_storage::sqlite {

// The current row of a full-text (FTS5) query, as an auxiliary function
// called as `name(table, arguments...)` sees it: the query's matches in the
// row, the row's size in tokens and the table's totals, exactly as FTS5's
// own ranking reads them.
class FullTextRow {
 public:
  FullTextRow(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
              sqlite3_value** argv)
      : api_(api), fts_(fts), context_(context), argc_(argc), argv_(argv) {}

  struct Instance {
    int phrase = 0;
    int column = 0;
    int offset = 0;
  };

  // Arguments after the table.
  [[nodiscard]] int argument_count() const { return argc_; }
  [[nodiscard]] double real_argument(int index) const;

  [[nodiscard]] DbResult<int> instance_count() const;
  [[nodiscard]] DbResult<Instance> instance(int index) const;
  // Tokens of one column of the row; -1 for the whole row.
  [[nodiscard]] DbResult<int> column_size(int column) const;
  // Rows of the whole table, and tokens of one column (-1: all columns).
  [[nodiscard]] DbResult<std::int64_t> row_count() const;
  [[nodiscard]] DbResult<std::int64_t> column_total_size(int column) const;

  void result(std::int64_t value);
  void result(double value);
  // Fails the statement with the layer error's code.
  void result_error(const SqliteError& error);

 private:
  const Fts5ExtensionApi* api_;
  Fts5Context* fts_;
  sqlite3_context* context_;
  int argc_;
  sqlite3_value** argv_;
};

// Registers an auxiliary function of the connection's full-text module; it
// lives as long as the connection. Exceptions must not leave `body`.
[[nodiscard]] DbResult<void> create_full_text_function(Connection& connection,
                                                       std::string_view name,
                                                       std::function<void(FullTextRow&)> body);

}  // namespace vorlane_storage::sqlite
