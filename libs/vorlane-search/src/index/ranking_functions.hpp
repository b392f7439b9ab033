#pragma once

#include <cstdint>
#include <span>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_search::index::detail {

// The column weights of the search's bm25 ranking: headwords, definition,
// translation, example, other.
inline constexpr double kColumnWeights[] = {8.0, 3.0, 3.0, 1.0, 1.0};

// Registers the full-text functions the precomputed rankings read, each
// called as f(fulltext, ...) in a MATCH query:
// - vorlane_match_frequency(fulltext[, phrase]): the weighted count of the
//   row's matches of the query's phrase (the first by default), as bm25
//   sums it;
// - vorlane_match_extent(fulltext): a floor of the row's size in tokens
//   read from the matches alone (per column, the last match's offset plus
//   one), which spares reading the row's size;
// - vorlane_row_tokens(fulltext): the row's size in tokens;
// - vorlane_table_rows(fulltext), vorlane_table_tokens(fulltext): the
//   table's totals.
[[nodiscard]] vorlane_model::error::Result<void> register_ranking_functions(
    vorlane_storage::sqlite::Connection& connection);

// The table-wide figures bm25 ranks one term with.
struct TermStatistics {
  std::int64_t rows = 0;       // rows of the full-text table
  std::int64_t tokens = 0;     // tokens of all its rows
  std::int64_t documents = 0;  // rows holding the term
};

// bm25 of one term in a row with weighted frequency `frequency` and size
// `length`, computed step by step as SQLite's FTS5 computes it (k1 1.2,
// b 0.75, the same IDF floor), so that the value is the same double.
[[nodiscard]] double bm25_score(const TermStatistics& term, double frequency, std::int64_t length);
// The same over several phrases, one statistics entry and one frequency
// per phrase, in the order of the query.
[[nodiscard]] double bm25_score(std::span<const TermStatistics> terms,
                                std::span<const double> frequencies, std::int64_t length);

// What bm25 takes of a term's statistics, worked out once for scoring many
// rows with the same doubles as `bm25_score` of the statistics.
struct Bm25Term {
  double idf = 0;
  double average = 0;  // the table's average row size
};
[[nodiscard]] Bm25Term bm25_term(const TermStatistics& term);
[[nodiscard]] double bm25_score(std::span<const Bm25Term> terms,
                                std::span<const double> frequencies, std::int64_t length);

}  // namespace vorlane_search::index::detail
