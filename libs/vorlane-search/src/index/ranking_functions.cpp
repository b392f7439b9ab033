#include "index/ranking_functions.hpp"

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
  double frequency = 0.0;
  for (int i = 0; i < *count; ++i) {
    auto instance = row.instance(i);
    if (!instance) return row.result_error(instance.error());
    if (instance->phrase != 0) continue;
    const auto column = static_cast<std::size_t>(instance->column);
    frequency += column < std::size(kColumnWeights) ? kColumnWeights[column] : 1.0;
  }
  row.result(frequency);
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
  VORLANE_TRY(
      create_full_text_function(connection, "vorlane_match_frequency", match_frequency).app());
  VORLANE_TRY(create_full_text_function(connection, "vorlane_row_tokens", [](FullTextRow& row) {
                integer_result(row, [](FullTextRow& r) { return r.column_size(-1); });
              }).app());
  VORLANE_TRY(create_full_text_function(connection, "vorlane_table_rows", [](FullTextRow& row) {
                integer_result(row, [](FullTextRow& r) { return r.row_count(); });
              }).app());
  return create_full_text_function(
             connection, "vorlane_table_tokens",
             [](FullTextRow& row) {
               integer_result(row, [](FullTextRow& r) { return r.column_total_size(-1); });
             })
      .app();
}

double bm25_score(const TermStatistics& term, double frequency, std::int64_t length) {
  // The expression order and types follow FTS5's bm25 exactly: the IDF from
  // 64-bit counts, the average row size as a quotient of doubles.
  const double k1 = 1.2;
  const double b = 0.75;
  const double avgdl = static_cast<double>(term.tokens) / static_cast<double>(term.rows);
  double idf = std::log((term.rows - term.documents + 0.5) / (term.documents + 0.5));
  if (idf <= 0.0) idf = 1e-6;
  const double D = static_cast<double>(length);
  double score = 0.0;
  score += idf * ((frequency * (k1 + 1.0)) / (frequency + k1 * (1 - b + b * D / avgdl)));
  return -1.0 * score;
}

}  // namespace vorlane_search::index::detail
