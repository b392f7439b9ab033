/*
 * Builds the SQL text of the search listings from a QueryShape, which says which sources of hits
 * take part. Each source yields rows of (doc_id, class, score, form), and class, score, form,
 * dictionary id and entry id rank them, smaller first. Later sources leave out documents that
 * earlier ones hold, so UNION ALL can join the parts. A plain page cuts each part at the cursor
 * before merging; the grouped and member listings gather all candidates first and page afterwards.
 * The lookup functions hand out texts from static tables built on first use.
 */
#include "query/statements.hpp"

#include <array>

namespace vorlane_search::query::detail {

namespace {

constexpr const char* kEmptyPart = "SELECT 0 AS doc_id,0 AS class,0.0 AS score,'' AS form WHERE 0";

// The document's own segment, in scope (selected_pairs) and in generation ?4.
constexpr const char* kScopeJoin =
    " CROSS JOIN selected_pairs AS p ON p.dictionary_id=d.dictionary_id AND "
    "p.dictionary_version=d.dictionary_version"
    " CROSS JOIN segments AS s ON s.generation_id=d.generation_id AND "
    "s.dictionary_id=d.dictionary_id AND s.dictionary_version=d.dictionary_version";

// The headword condition on a key column, with an optional tighter lower end.
std::string headword_condition(const QueryShape& shape, const std::string& column,
                               const char* lower = "?1") {
  if (shape.headwords == HeadwordMatch::exact) return column + "=?1";
  // The range is half open: with ?1 'car' and ?2 'cas' it takes 'car' and 'carbon' but not 'cas'.
  // Without an upper bound it runs to the last key.
  std::string condition = column + ">=" + lower;
  if (shape.upper_bound) condition += " AND " + column + "<?2";
  return condition;
}

// The range starts at ?1 whatever the cursor is; started at the cursor's form, it would let a
// document listed earlier by its headword come back as a full-text hit. `document` is pasted into
// the SQL, so it must be a column name.
std::string exclusion(const QueryShape& shape, const char* document) {
  return " AND NOT EXISTS(SELECT 1 FROM headwords AS x WHERE x.doc_id=" + std::string(document) +
         " AND " + headword_condition(shape, "x.form") + ")";
}

std::string headword_class() {
  return "CASE WHEN h.form=?1 THEN 0 ELSE 1 END";
}

// Row values compare left to right and strictly, so the cursor's own row is not returned again.
// After a cursor (1, 0.0, 'carbon'), 'card' passes and the class 0 row 'car' does not.
std::string headword_after_cursor() {
  return "(?5 IS NULL OR (" + headword_class() +
         ",0.0,h.form,d.dictionary_id,d.entry_id)>(?5,?6,?7,?8,?9))";
}

constexpr const char* kPageColumns =
    "d.dictionary_id,d.dictionary_version,d.entry_id,d.headword,d.dictionary_title,d.snippet,"
    "c.class,c.score,c.form";

// What the headword rows are read for: every candidate (the document's
// smallest key in range), or a page's part, which also carries the
// document's keys and stops after ?10 rows past the cursor.
enum class HeadwordUse { candidates, part };

// The rows walk the key index in key order from `lower`.
std::string headword_rows(const QueryShape& shape, const char* lower, HeadwordUse use) {
  std::string sql =
      "SELECT h.doc_id AS doc_id," + headword_class() + " AS class,0.0 AS score,h.form AS form";
  // UNION ALL matches columns by position, so these two must follow in the order limited_part
  // uses.
  if (use == HeadwordUse::part) sql += ",d.dictionary_id AS dictionary_id,d.entry_id AS entry_id";
  // SQLite keeps the written order of a CROSS JOIN, so headwords stays the outer loop, and INDEXED
  // BY makes preparing fail rather than fall back to another plan.
  sql +=
      " FROM headwords AS h INDEXED BY headword_form"
      " CROSS JOIN documents AS d ON d.id=h.doc_id" +
      std::string(kScopeJoin) + " WHERE " + headword_condition(shape, "h.form", lower) +
      " AND d.generation_id=?4 AND s.headwords_ready=1";
  // A document has one key per form, so only a range can match a document
  // twice.
  if (shape.headwords == HeadwordMatch::prefix) {
    // The inner range starts at ?1, not at `lower`. A document with keys 'car' and 'card' was
    // listed at 'car'; a walk resumed at 'carbon' meets 'card' and must still see the smaller key
    // to drop it.
    sql += " AND NOT EXISTS(SELECT 1 FROM headwords AS k WHERE k.doc_id=h.doc_id AND " +
           headword_condition(shape, "k.form") + " AND k.form<h.form)";
  }
  if (use == HeadwordUse::candidates) return sql;
  // Headword rows have class 0 or 1, so a cursor of class 2 or more is past them all and this part
  // is empty.
  return sql + " AND (?5 IS NULL OR ?5<=1) AND " + headword_after_cursor() +
         " ORDER BY h.form,d.dictionary_id,d.entry_id LIMIT ?10";
}

std::string morphology_cte(const QueryShape& shape) {
  // A document reached through several forms gives one row with its best rank: ranks 3 and 1 give
  // score 1.0. The scope comes from morphology_pairs here, not selected_pairs.
  return "morph AS MATERIALIZED (SELECT d.id AS doc_id,2 AS class,CAST(min(f.rank) AS REAL) AS "
         "score,d.sort_form AS form"
         " FROM temp.morphology_forms AS f"
         " CROSS JOIN headwords AS h INDEXED BY headword_form ON h.form=f.form"
         " CROSS JOIN documents AS d ON d.id=h.doc_id"
         " CROSS JOIN temp.morphology_pairs AS mp ON mp.dictionary_id=d.dictionary_id AND "
         "mp.dictionary_version=d.dictionary_version"
         " CROSS JOIN segments AS s ON s.generation_id=d.generation_id AND "
         "s.dictionary_id=d.dictionary_id AND s.dictionary_version=d.dictionary_version"
         " WHERE d.generation_id=?4 AND s.headwords_ready=1" +
         exclusion(shape, "d.id") + " GROUP BY d.id)";
}

std::string fulltext_body(const QueryShape& shape) {
  // bm25 gives better matches smaller values, so ascending order puts them first. The class moves
  // from 3 to 2 when there is no morphology part, so a cursor only fits the shape it came from.
  std::string sql = "SELECT d.id AS doc_id," + std::string(shape.morphology ? "3" : "2") +
                    " AS class,bm25(fulltext,8.0,3.0,3.0,1.0,1.0) AS score,d.sort_form AS form"
                    " FROM fulltext CROSS JOIN documents AS d ON d.id=fulltext.rowid" +
                    std::string(kScopeJoin) +
                    " WHERE fulltext MATCH ?3 AND d.generation_id=?4 AND s.fts_ready=1";
  if (shape.headwords != HeadwordMatch::none) sql += exclusion(shape, "d.id");
  // Reads the morph CTE, so the finished statement must start with with_clause for the same shape.
  if (shape.morphology) sql += " AND d.id NOT IN (SELECT doc_id FROM morph)";
  return sql;
}

std::string with_clause(const QueryShape& shape, const std::string& more = {}) {
  std::string sql;
  if (shape.morphology) sql = morphology_cte(shape);
  if (!more.empty()) sql += (sql.empty() ? "" : ",") + more;
  return sql.empty() ? "" : "WITH " + sql + " ";
}

// All candidate rows, without a WITH clause.
std::string candidate_union(const QueryShape& shape) {
  // A missing headword or full-text part is replaced by an empty select of the same four columns,
  // which keeps the UNION ALL valid for every shape.
  std::string sql = shape.headwords == HeadwordMatch::none
                        ? std::string(kEmptyPart)
                        : headword_rows(shape, "?1", HeadwordUse::candidates);
  if (shape.morphology) sql += " UNION ALL SELECT doc_id,class,score,form FROM morph";
  sql += " UNION ALL ";
  sql += shape.full_text ? fulltext_body(shape) : std::string(kEmptyPart);
  return sql;
}

constexpr const char* kAfterCursor =
    "(?5 IS NULL OR (c.class,c.score,c.form,d.dictionary_id,d.entry_id)>(?5,?6,?7,?8,?9))";

// One part's first rows after the cursor, as (doc_id, class, score, form,
// dictionary_id, entry_id).
std::string limited_part(const std::string& body_as_c, const char* order) {
  // SQLite allows ORDER BY and LIMIT only at the end of a compound select, so a part with its own
  // must be wrapped in a subquery.
  return "SELECT * FROM (SELECT c.doc_id,c.class,c.score,c.form,d.dictionary_id,d.entry_id FROM (" +
         body_as_c + ") AS c CROSS JOIN documents AS d ON d.id=c.doc_id WHERE " + kAfterCursor +
         " ORDER BY " + order + " LIMIT ?10)";
}

// For headword rows the sort key orders exactly as (form, dictionary id,
// entry id): the class only tells the smallest form (the query itself) from
// the rest. So the walk may start at the cursor's form when the cursor is a
// prefix row.
const char* headword_lower_end(const QueryShape& shape) {
  // With ?1 'car' and a cursor at (1, 0.0, 'carbon') the walk starts at 'carbon', inclusive
  // because other documents may share that form. A NULL or class 0 cursor falls to ELSE and starts
  // at ?1.
  return shape.headwords == HeadwordMatch::prefix
             ? "max(?1,CASE WHEN ?5=1 AND ?6=0.0 THEN ?7 ELSE ?1 END)"
             : "?1";
}

std::string limited_headword_part(const QueryShape& shape) {
  return "SELECT * FROM (" + headword_rows(shape, headword_lower_end(shape), HeadwordUse::part) +
         ")";
}

}  // namespace

std::string candidate_sql(const QueryShape& shape) {
  return with_clause(shape) + candidate_union(shape);
}

bool headwords_alone(const QueryShape& shape) {
  return shape.headwords != HeadwordMatch::none && !shape.morphology && !shape.full_text;
}

std::string headword_walk_sql(const QueryShape& shape, bool first_page) {
  std::string sql =
      "SELECT d.dictionary_id,d.dictionary_version,d.entry_id,d.headword,d.snippet,h.form,"
      "h.doc_id FROM headwords AS h INDEXED BY headword_form CROSS JOIN "
      "documents AS d ON d.id=h.doc_id WHERE " +
      headword_condition(shape, "h.form", first_page ? "?1" : headword_lower_end(shape)) +
      " AND d.generation_id=?4";
  // A first page starts at the query, so no row needs testing against the
  // cursor, and the walk meets every document's smallest key in range
  // before its others, so the reader drops the repeats itself.
  if (first_page) return sql + " ORDER BY h.form";
  // On a later page the smaller key may have been on an earlier page, where the reader of this
  // page cannot see it, so the SQL drops the repeats.
  if (shape.headwords == HeadwordMatch::prefix) {
    sql += " AND NOT EXISTS(SELECT 1 FROM headwords AS k WHERE k.doc_id=h.doc_id AND " +
           headword_condition(shape, "k.form") + " AND k.form<h.form)";
  }
  return sql + " AND (?5 IS NULL OR ?5<=1) AND " + headword_after_cursor() + " ORDER BY h.form";
}

const std::string& headword_walk_for(const QueryShape& shape, bool first_page) {
  static const std::array<std::string, 8> table = [] {
    std::array<std::string, 8> built;
    for (std::size_t i = 0; i < built.size(); ++i) {
      QueryShape s;
      s.headwords = (i & 4) != 0 ? HeadwordMatch::prefix : HeadwordMatch::exact;
      s.upper_bound = (i & 2) != 0;
      built[i] = headword_walk_sql(s, (i & 1) != 0);
    }
    return built;
  }();
  // The index mirrors the bits decoded above: prefix with an upper bound on a later page is
  // 4+2+0=6. A shape without headwords would land on the exact entries, so callers must not pass
  // one.
  const std::size_t prefix = shape.headwords == HeadwordMatch::prefix ? 4 : 0;
  return table[prefix + (shape.upper_bound ? 2 : 0) + (first_page ? 1 : 0)];
}

std::string query_sql(const QueryShape& shape) {
  // Each of the parts sorted this way has a single class, so the class can be left out.
  constexpr const char* kScoreOrder = "c.score,c.form,d.dictionary_id,d.entry_id";
  std::string parts;
  if (shape.headwords != HeadwordMatch::none) parts = limited_headword_part(shape);
  auto add = [&](const std::string& part) {
    if (!parts.empty()) parts += " UNION ALL ";
    parts += part;
  };
  if (shape.morphology) add(limited_part("SELECT doc_id,class,score,form FROM morph", kScoreOrder));
  if (shape.full_text) add(limited_part(fulltext_body(shape), kScoreOrder));
  if (parts.empty()) {
    parts =
        "SELECT 0 AS doc_id,0 AS class,0.0 AS score,'' AS form,'' AS dictionary_id,'' AS "
        "entry_id WHERE 0";
  }
  // No row beyond a part's first ?10 can reach the page, so the cut parts suffice: with ?10 at 21,
  // three parts give at most 63 rows to sort, of which 21 stay.
  return with_clause(shape) + "SELECT " + kPageColumns + " FROM (" + parts +
         ") AS c CROSS JOIN documents AS d ON d.id=c.doc_id"
         " ORDER BY c.class,c.score,c.form,d.dictionary_id,d.entry_id LIMIT ?10";
}

std::string group_query_sql(const QueryShape& shape, bool group_headwords) {
  const std::string candidates = "candidates AS MATERIALIZED (" + candidate_union(shape) + ")";
  if (!group_headwords) {
    // ?11 is a headword, not a key: both sides go through vorlane_headword_key, which must be
    // registered on the connection before the statement is prepared.
    return with_clause(shape, candidates) + "SELECT " + kPageColumns +
           " FROM candidates AS c CROSS JOIN documents AS d ON d.id=c.doc_id"
           " WHERE vorlane_headword_key(d.headword)=vorlane_headword_key(?11) AND " +
           kAfterCursor + " ORDER BY c.class,c.score,c.form,d.dictionary_id,d.entry_id LIMIT ?10";
  }
  const std::string keyed =
      "keyed AS (SELECT c.doc_id,c.class,c.score,c.form,d.dictionary_id,d.entry_id,"
      "vorlane_headword_key(d.headword) AS key"
      " FROM candidates AS c CROSS JOIN documents AS d ON d.id=c.doc_id)";
  // WHERE runs before the window functions, but the ?11 filter keeps or drops whole groups, so
  // group_size still counts every member.
  const std::string ranked =
      "ranked AS (SELECT *,count(*) OVER (PARTITION BY key) AS group_size,"
      "row_number() OVER (PARTITION BY key ORDER BY class,score,form,dictionary_id,entry_id) "
      "AS position FROM keyed WHERE ?11 IS NULL OR key=vorlane_headword_key(?11))";
  // The cursor is applied only after ranking. Applied earlier, it would remove a group's best row
  // once that was listed, and the next member would take position 1 and list the group again with
  // a smaller size.
  const std::string best =
      "best AS (SELECT * FROM ranked AS c WHERE c.position=1 AND (?5 IS NULL OR "
      "(c.class,c.score,c.form,c.dictionary_id,c.entry_id)>(?5,?6,?7,?8,?9))"
      " ORDER BY c.class,c.score,c.form,c.dictionary_id,c.entry_id LIMIT ?10)";
  return with_clause(shape, candidates + "," + keyed + "," + ranked + "," + best) + "SELECT " +
         kPageColumns +
         ",c.group_size FROM best AS c CROSS JOIN documents AS d ON d.id=c.doc_id"
         " ORDER BY c.class,c.score,c.form,c.dictionary_id,c.entry_id";
}

namespace {

constexpr std::size_t kShapes = 3 * 2 * 2 * 2;

// Gives each shape its own slot from 0 to 23, relying on the enum values 0 to 2. Prefix, upper
// bound and full text without morphology give ((2*2+1)*2+0)*2+1=21.
std::size_t shape_index(const QueryShape& shape) {
  return ((static_cast<std::size_t>(shape.headwords) * 2 + (shape.upper_bound ? 1 : 0)) * 2 +
          (shape.morphology ? 1 : 0)) *
             2 +
         (shape.full_text ? 1 : 0);
}

}  // namespace

const std::string& statement_for(const QueryShape& shape, Listing listing) {
  using Table = std::array<std::array<std::string, 3>, kShapes>;
  static const Table table = [] {
    Table built;
    for (int h = 0; h < 3; ++h) {
      for (int bits = 0; bits < 8; ++bits) {
        QueryShape s;
        s.headwords = static_cast<HeadwordMatch>(h);
        s.upper_bound = (bits & 4) != 0;
        s.morphology = (bits & 2) != 0;
        s.full_text = (bits & 1) != 0;
        auto& row = built[shape_index(s)];
        // The columns must follow the order of Listing, whose value is the index in the lookup
        // below.
        row[0] = query_sql(s);
        row[1] = group_query_sql(s, true);
        row[2] = group_query_sql(s, false);
      }
    }
    return built;
  }();
  return table[shape_index(shape)][static_cast<std::size_t>(listing)];
}

const std::string& heading_statement_for(bool upper_bound, bool morphology) {
  // The entries must stay in the order of the index below: an upper bound without morphology is
  // 2+0=2, the third entry.
  static const std::array<std::string, 4> table = {
      has_heading_sql(false, false), has_heading_sql(false, true), has_heading_sql(true, false),
      has_heading_sql(true, true)};
  return table[(upper_bound ? 2 : 0) + (morphology ? 1 : 0)];
}

std::string has_heading_sql(bool upper_bound, bool morphology) {
  // Full text stays off, so ?3 does not occur in the text. The prefix range begins at ?1 itself
  // and so covers the exact match too.
  QueryShape shape;
  shape.headwords = HeadwordMatch::prefix;
  shape.upper_bound = upper_bound;
  shape.morphology = morphology;
  return "SELECT EXISTS(" + candidate_sql(shape) + ")";
}

}  // namespace vorlane_search::query::detail
