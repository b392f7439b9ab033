#pragma once

#include <string>

// The SQL of a search page. Every statement draws on one numbered parameter
// list: ?1 normalized query, ?2 prefix upper bound, ?3 match expression, ?4
// active generation, ?5..?9 the cursor's sort key (class, score, form,
// dictionary id, entry id; NULL on a first page), ?10 page size plus one,
// ?11 the requested headword group.
namespace vorlane_search::query::detail {

enum class HeadwordMatch { none, exact, prefix };

// Which parts a statement is built from.
struct QueryShape {
  HeadwordMatch headwords = HeadwordMatch::none;
  bool upper_bound = false;  // ?2 is bound (prefix only)
  bool morphology = false;   // temp.morphology_forms and temp.morphology_pairs exist
  bool full_text = false;    // ?3 holds a match expression
};

// All candidates (doc_id, class, score, form), unordered.
[[nodiscard]] std::string candidate_sql(const QueryShape& shape);

// Whether the shape has headword rows and nothing else.
[[nodiscard]] bool headwords_alone(const QueryShape& shape);

// The headword rows after the cursor, in key order but neither ordered
// within one form nor limited to the scope, as (dictionary id, version,
// entry id, headword, snippet, form, document id): the reader keeps the
// rows of the selected versions whose headword segment is ready, takes
// their dictionary title from the segment, stops once it has the page and
// the last form's rows, and orders them. For headword rows the page order
// is exactly (form, dictionary id, entry id): the score is always 0.0 and
// the class only marks the smallest form in range (the query itself), so
// neither is read. A first page's rows may repeat a document, at its later
// keys in range, for the reader to drop.
[[nodiscard]] std::string headword_walk_sql(const QueryShape& shape, bool first_page);
[[nodiscard]] const std::string& headword_walk_for(const QueryShape& shape, bool first_page);

// One page in sort-key order, nine columns. Each part takes only its own
// first page-size-plus-one rows after the cursor before the parts are merged,
// and the headword part walks `headword_form` in key order from the cursor,
// so a deep page costs what the first one costs.
[[nodiscard]] std::string query_sql(const QueryShape& shape);

// The grouped listing (best member per headword group, with group_size) when
// `group_headwords`, else the members of the group ?11.
[[nodiscard]] std::string group_query_sql(const QueryShape& shape, bool group_headwords);

// The statement texts above, built once per process for each shape: a
// search looks its statement up instead of building the text again.
enum class Listing { page, grouped, members };
[[nodiscard]] const std::string& statement_for(const QueryShape& shape, Listing listing);
[[nodiscard]] const std::string& heading_statement_for(bool upper_bound, bool morphology);

// EXISTS over the exact, prefix and morphology candidates.
[[nodiscard]] std::string has_heading_sql(bool upper_bound, bool morphology);

// Sums of the readiness flags over the selected versions' segments of ?1.
inline constexpr const char* kReadinessSql =
    "SELECT coalesce(sum(s.headwords_ready),0),coalesce(sum(s.fts_ready),0) FROM segments AS s "
    "JOIN selected_pairs AS p ON p.dictionary_id=s.dictionary_id AND "
    "p.dictionary_version=s.dictionary_version WHERE s.generation_id=?1";

}  // namespace vorlane_search::query::detail
