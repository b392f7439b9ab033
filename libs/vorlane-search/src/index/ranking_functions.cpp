/*
 * Supplies SQL functions that read a matched row's instances and sizes from FTS5, and computes
 * bm25 from such figures outside a query. `match_frequency` applies `kColumnWeights` as
 * `RankingCollector::add` does, so both arrive at the same frequencies. All `bm25_score` overloads
 * end in `term_score`; they differ in whether a term's IDF and average are worked out per call or
 * passed in ready.
 */
#include "index/ranking_functions.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "vorlane_model/error/try.hpp"
#include "vorlane_storage/sqlite/full_text_function.hpp"

namespace vorlane_search::index::detail {

using vorlane_storage::sqlite::FullTextRow;

namespace {

void match_frequency(FullTextRow& row) {
  auto count = row.instance_count();
  if (!count) return row.result_error(count.error());
  // The instances of all the query's phrases are listed together, so those of other phrases are
  // skipped below. Two instances in column 0 and one in column 3 give 8 + 8 + 1 = 17.
  const int phrase = row.argument_count() > 0 ? static_cast<int>(row.real_argument(0)) : 0;
  double frequency = 0.0;
  for (int i = 0; i < *count; ++i) {
    auto instance = row.instance(i);
    if (!instance) return row.result_error(instance.error());
    if (instance->phrase != phrase) continue;
    const auto column = static_cast<std::size_t>(instance->column);
    frequency += column < std::size(kColumnWeights) ? kColumnWeights[column] : 1.0;
  }
  row.result(frequency);
}

// The largest token offset of a match in each column, plus one, summed over
// the columns: the row holds at least that many tokens.
void match_extent(FullTextRow& row) {
  auto count = row.instance_count();
  if (!count) return row.result_error(count.error());
  std::int64_t ends[std::size(kColumnWeights)] = {};
  for (int i = 0; i < *count; ++i) {
    auto instance = row.instance(i);
    if (!instance) return row.result_error(instance.error());
    const auto column = static_cast<std::size_t>(instance->column);
    // Leaving out a column without a weight can only lower the sum, so it remains a floor.
    if (column >= std::size(ends)) continue;
    // Offsets count from 0: matches at 4 and 9 in one column and at 2 in another give 10 + 3 = 13.
    ends[column] = std::max<std::int64_t>(ends[column], instance->offset + 1);
  }
  std::int64_t extent = 0;
  for (std::int64_t end : ends) extent += end;
  row.result(extent);
}

template <class Read>
void integer_result(FullTextRow& row, Read read) {
  auto value = read(row);
  if (!value) return row.result_error(value.error());
  row.result(static_cast<std::int64_t>(*value));
}

}  // namespace

vorlane_model::error::Result<void> register_ranking_functions(
    vorlane_storage::sqlite::Connection& connection) {
  using vorlane_storage::sqlite::create_full_text_function;
  VORLANE_TRY(create_full_text_function(connection, "vorlane_match_frequency", match_frequency));
  VORLANE_TRY(create_full_text_function(connection, "vorlane_match_extent", match_extent));
  // To FTS5 a negative column means all columns together, here and for the table's tokens below.
  VORLANE_TRY(create_full_text_function(connection, "vorlane_row_tokens", [](FullTextRow& row) {
    integer_result(row, [](FullTextRow& r) { return r.column_size(-1); });
  }));
  VORLANE_TRY(create_full_text_function(connection, "vorlane_table_rows", [](FullTextRow& row) {
    integer_result(row, [](FullTextRow& r) { return r.row_count(); });
  }));
  return create_full_text_function(connection, "vorlane_table_tokens", [](FullTextRow& row) {
    integer_result(row, [](FullTextRow& r) { return r.column_total_size(-1); });
  });
}

// The expression order and types follow FTS5's bm25 exactly: the IDF from
// 64-bit counts, the average row size as a quotient of doubles, the phrases
// summed in query order.
Bm25Term bm25_term(const TermStatistics& term) {
  // `rows` must not be 0, as it divides here.
  const double average = static_cast<double>(term.tokens) / static_cast<double>(term.rows);
  double idf = std::log((term.rows - term.documents + 0.5) / (term.documents + 0.5));
  // A term in more than half of the rows gets a negative logarithm: 600 of 1000 rows give
  // log(400.5 / 600.5). The floor keeps such a match scoring slightly above none.
  if (idf <= 0.0) idf = 1e-6;
  return {idf, average};
}

namespace {

// For a row of average size the length factor is 1, so a frequency of 1 scores 2.2 / 2.2 times the
// IDF. Regrouping the arithmetic could change the last bits of the result.
double term_score(const Bm25Term& term, double f, double D) {
  const double k1 = 1.2;
  const double b = 0.75;
  return term.idf * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * D / term.average)));
}

}  // namespace

// `frequencies` needs an entry for every term. The sum is negated, so better matches have lower
// scores and ascending order puts them first.
double bm25_score(std::span<const TermStatistics> terms, std::span<const double> frequencies,
                  std::int64_t length) {
  const double D = static_cast<double>(length);
  double score = 0.0;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    score += term_score(bm25_term(terms[i]), frequencies[i], D);
  }
  return -1.0 * score;
}

double bm25_score(std::span<const Bm25Term> terms, std::span<const double> frequencies,
                  std::int64_t length) {
  const double D = static_cast<double>(length);
  double score = 0.0;
  for (std::size_t i = 0; i < terms.size(); ++i) score += term_score(terms[i], frequencies[i], D);
  return -1.0 * score;
}

double bm25_score(const TermStatistics& term, double frequency, std::int64_t length) {
  return bm25_score(std::span<const TermStatistics>(&term, 1),
                    std::span<const double>(&frequency, 1), length);
}

}  // namespace vorlane_search::index::detail
