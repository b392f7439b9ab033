#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_storage/sqlite/connection.hpp"
#include "vorlane_storage/sqlite/statement.hpp"

namespace vorlane_search::index::detail {

// One value of a row: integers and reals by value, texts borrowed: their
// owner keeps them until the inserter has finished, or the row owns them.
inline vorlane_model::error::Result<void> bind_at(vorlane_storage::sqlite::Statement& statement,
                                                  int index, std::int64_t value) {
  return statement.bind(index, value);
}
inline vorlane_model::error::Result<void> bind_at(vorlane_storage::sqlite::Statement& statement,
                                                  int index, double value) {
  return statement.bind(index, value);
}
inline vorlane_model::error::Result<void> bind_at(vorlane_storage::sqlite::Statement& statement,
                                                  int index, const std::string* text) {
  return statement.bind_borrowed(index, *text);
}
inline vorlane_model::error::Result<void> bind_at(vorlane_storage::sqlite::Statement& statement,
                                                  int index, const std::string& text) {
  return statement.bind_borrowed(index, text);
}
inline vorlane_model::error::Result<void> bind_at(vorlane_storage::sqlite::Statement& statement,
                                                  int index, std::string_view text) {
  return statement.bind_borrowed(index, text);
}

// Inserts the rows of one table in their order, `kRows` to a statement:
// SQLite's work per statement run is then paid once for many rows, and
// each row still lands in its B-tree just as it would alone.
template <class... Values>
class RowInserter {
 public:
  using Row = std::tuple<Values...>;
  static constexpr int kRows = 64;
  static constexpr int kColumns = sizeof...(Values);

  // `head`: "INSERT INTO table(columns) VALUES".
  static vorlane_model::error::Result<RowInserter> create(
      vorlane_storage::sqlite::Connection& writer, std::string_view head) {
    VORLANE_ASSIGN_OR_RETURN(auto one, writer.prepare(std::string(head) + placeholders(1)));
    VORLANE_ASSIGN_OR_RETURN(auto many, writer.prepare(std::string(head) + placeholders(kRows)));
    return RowInserter(std::move(one), std::move(many));
  }

  vorlane_model::error::Result<void> add(Row row) {
    pending_.push_back(std::move(row));
    if (pending_.size() < kRows) return {};
    many_.reset();
    for (int i = 0; i < kRows; ++i) VORLANE_TRY(bind_row(many_, i * kColumns + 1, pending_[i]));
    // Rows may own the texts bound, so they go only once inserted.
    auto inserted = many_.run();
    pending_.clear();
    return inserted;
  }

  // True when every row added has been inserted.
  [[nodiscard]] bool flushed() const { return pending_.empty(); }

  // Inserts what is left, one row at a time.
  vorlane_model::error::Result<void> finish() {
    for (const Row& row : pending_) {
      one_.reset();
      VORLANE_TRY(bind_row(one_, 1, row));
      VORLANE_TRY(one_.run());
    }
    pending_.clear();
    return {};
  }

 private:
  RowInserter(vorlane_storage::sqlite::Statement one, vorlane_storage::sqlite::Statement many)
      : one_(std::move(one)), many_(std::move(many)) {
    pending_.reserve(kRows);
  }

  static std::string placeholders(int rows) {
    std::string row = "(";
    for (int c = 0; c < kColumns; ++c) row += c == 0 ? "?" : ",?";
    row += ")";
    std::string all;
    for (int r = 0; r < rows; ++r) all += (r == 0 ? "" : ",") + row;
    return all;
  }

  static vorlane_model::error::Result<void> bind_row(vorlane_storage::sqlite::Statement& statement,
                                                     int first, const Row& row) {
    return std::apply(
        [&](const Values&... values) -> vorlane_model::error::Result<void> {
          int index = first;
          vorlane_model::error::Result<void> outcome;
          ((outcome = outcome ? bind_at(statement, index++, values) : outcome), ...);
          return outcome;
        },
        row);
  }

  vorlane_storage::sqlite::Statement one_, many_;
  std::vector<Row> pending_;
};

}  // namespace vorlane_search::index::detail
