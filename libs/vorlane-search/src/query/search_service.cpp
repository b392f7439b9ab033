/*
 * Answers one search request with one page of hits read from a SQLite index. The entry point
 * checks the request, then a short-lived Search object takes a pooled reader, records the versions
 * in scope, opens a read transaction and runs the remaining queries inside it. Rows come from a
 * direct SQL statement, from a walk over headword keys, or from these followed by precomputed
 * full-text rankings; whenever the rankings decline, the direct statement answers instead.
 * Whatever the route, a row becomes a hit beside its sort key, and one row more than the page
 * holds is asked for, so that its presence shows a next cursor is needed.
 */
#include "vorlane_search/query/search_service.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "index/read_pool.hpp"
#include "index/table_tokenizer.hpp"
#include "query/headword_key.hpp"
#include "query/ranked_full_text.hpp"
#include "query/statements.hpp"
#include "vorlane_model/api/api_version.hpp"
#include "vorlane_model/entry/normalize_text.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_search/cursor/cursor.hpp"
#include "vorlane_search/cursor/query_hash.hpp"
#include "vorlane_search/morphology/language.hpp"
#include "vorlane_search/morphology/morphology_tables.hpp"
#include "vorlane_search/normalize/query_text.hpp"
#include "vorlane_search/typo/typo_words.hpp"
#include "vorlane_storage/sqlite/integers.hpp"
#include "vorlane_storage/sqlite/progress_handler.hpp"

namespace vorlane_search::query {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
using vorlane_model::search::MatchKind;
using vorlane_model::search::SearchHit;
using vorlane_model::search::SearchMode;
using vorlane_model::search::SearchPage;
using vorlane_model::search::SearchReadiness;
using vorlane_model::search::SearchRequest;
using vorlane_model::search::SearchScopeType;
using vorlane_storage::catalog::CatalogSnapshot;
using vorlane_storage::catalog::CatalogVersion;
using vorlane_storage::sqlite::Statement;

namespace {

// Counted in characters, not bytes, on the query as sent. The error text in search() spells the
// number out, so the two change together.
constexpr std::size_t kMaxQueryCharacters = 512;
// How many SQLite steps pass between two looks at the cancel token: a smaller number reacts to
// cancelling sooner but calls back more often.
constexpr int kSearchProgressSteps = 500;

// Which dictionary ids the scope selects; none means every one.
Result<std::optional<std::unordered_set<std::string>>> resolve_scope(
    const SearchRequest& request, const CatalogSnapshot& snapshot) {
  using Selection = std::optional<std::unordered_set<std::string>>;
  switch (request.scope.type) {
    case SearchScopeType::all:
      // An empty optional means no filter at all, unlike an optional holding an empty set, which
      // selects nothing.
      return Selection();
    case SearchScopeType::favorites:
      return fail("scope_unavailable", "Для избранного нужен профиль");
    case SearchScopeType::group: {
      auto group = std::find_if(snapshot.groups.begin(), snapshot.groups.end(), [&](const auto& g) {
        return g.group_id == request.scope.group_id;
      });
      if (group == snapshot.groups.end())
        return fail("group_not_found", "Группа словарей не найдена");
      // A group without dictionaries gives an empty set and so an empty scope. Ids the snapshot
      // does not hold do no harm here, since select_scope walks the snapshot's dictionaries and
      // only tests them against this set.
      return Selection(std::in_place, group->dictionary_ids.begin(), group->dictionary_ids.end());
    }
    case SearchScopeType::dictionaries:
      return Selection(std::in_place, request.scope.dictionary_ids.begin(),
                       request.scope.dictionary_ids.end());
  }
  return Selection();
}

// The numbered parameter list shared by every page statement.
struct Parameters {
  // The normalized query; walked_rows also compares keys with it to tell an exact match from a
  // prefix one.
  std::string form;                      // ?1
  // The excluded end of the prefix range that starts at `form`; bound as NULL when there is none.
  std::optional<std::string> upper;      // ?2
  std::string match;                     // ?3
  std::string generation;                // ?4
  // The five values are bound together or not at all: on a first page each of them is NULL.
  std::optional<cursor::SortKey> after;  // ?5..?9
  // The page size plus the one extra row that shows whether another page follows.
  std::int64_t limit_plus_one = 0;       // ?10
  std::optional<std::string> group;      // ?11
  // Kept beside `match` because page_parameters turns a missing literal into an empty string,
  // after which the text alone no longer carries the difference.
  bool has_match = false;                // the query has a full-text part

  Result<void> bind(Statement& statement, int count) const {
    for (int i = 1; i <= count; ++i) {
      VORLANE_TRY(bind_one(statement, i));
    }
    return {};
  }

 private:
  // Parameters with a field of their own are bound by the first switch; ?5 to ?9 are left to the
  // second, since they depend on whether the page continues an earlier one.
  Result<void> bind_one(Statement& s, int i) const {
    switch (i) {
      case 1:
        return s.bind_borrowed(1, form);
      case 2:
        return s.bind_optional_borrowed(2, upper);
      case 3:
        return s.bind_borrowed(3, match);
      case 4:
        return s.bind_borrowed(4, generation);
      case 10:
        return s.bind(10, limit_plus_one);
      case 11:
        return s.bind_optional_borrowed(11, group);
      default:
        break;
    }
    // With no sort key to continue after, every number that reaches this point is bound to NULL.
    if (!after) return s.bind_null(i);
    switch (i) {
      case 5:
        return s.bind(5, after->match_class);
      case 6:
        return s.bind(6, after->score);
      case 7:
        return s.bind_borrowed(7, after->form);
      case 8:
        return s.bind_borrowed(8, after->dictionary_id);
      case 9:
        return s.bind_borrowed(9, after->entry_id);
      default:
        return s.bind_null(i);
    }
  }
};

// Binds exactly the leading parameters the statement names: SQLite counts
// up to its highest ?N.
Result<index::Reader::StatementUse> prepare_bound(index::Reader& reader, const std::string& sql,
                                                  const Parameters& parameters) {
  VORLANE_ASSIGN_OR_RETURN(auto statement, reader.statement(sql));
  // A statement naming only ?1 and ?4 reports a count of 4, so ?2 and ?3 are bound as well.
  VORLANE_TRY(parameters.bind(*statement, statement->parameter_count()));
  return statement;
}

// Class 2 has two meanings: with morphology active it is the morphology class and full text moves
// to 3, otherwise it is full text itself. ranked_rows picks its class number by the same rule, so
// the two must change together.
MatchKind match_kind(std::int64_t match_class, bool morphology_active) {
  switch (match_class) {
    case 0:
      return MatchKind::exact;
    case 1:
      return MatchKind::prefix;
    case 2:
      return morphology_active ? MatchKind::morphology : MatchKind::full_text;
    default:
      return MatchKind::full_text;
  }
}

// Turns the mode into the parts a statement is made of. Morphology counts only in combined mode,
// and full text only in full-text and combined mode, whatever the flags say.
detail::QueryShape shape_for(SearchMode mode, bool upper_bound, bool morphology, bool full_text) {
  detail::QueryShape shape;
  switch (mode) {
    case SearchMode::exact:
      shape.headwords = detail::HeadwordMatch::exact;
      break;
    case SearchMode::prefix:
      shape.headwords = detail::HeadwordMatch::prefix;
      break;
    case SearchMode::full_text:
      shape.full_text = full_text;
      break;
    case SearchMode::combined:
      shape.headwords = detail::HeadwordMatch::prefix;
      shape.morphology = morphology;
      shape.full_text = full_text;
      break;
  }
  // Worked out after the switch because it depends on the headword part chosen there: an exact
  // search takes no upper bound even when the query has one.
  shape.upper_bound = upper_bound && shape.headwords == detail::HeadwordMatch::prefix;
  return shape;
}

// The scope's versions whose headword segment is ready, by dictionary id.
Result<std::vector<index::VersionKey>> ready_pairs(index::Reader& reader,
                                                   const std::string& generation) {
  // Joins with `selected_pairs`, so select_scope must have run on this reader first. The order
  // makes the list the same for the same scope and index.
  VORLANE_ASSIGN_OR_RETURN(
      auto statement,
      reader.statement("SELECT p.dictionary_id,p.dictionary_version FROM selected_pairs AS p "
                       "JOIN segments AS s ON s.dictionary_id=p.dictionary_id AND "
                       "s.dictionary_version=p.dictionary_version WHERE s.generation_id=?1 AND "
                       "s.headwords_ready=1 ORDER BY p.dictionary_id,p.dictionary_version"));
  VORLANE_TRY(statement->bind_borrowed(1, generation));
  std::vector<index::VersionKey> pairs;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, statement->step());
    if (!row) break;
    pairs.push_back({statement->string(0), statement->string(1)});
  }
  return pairs;
}

// The active generation and the index revision, read in the search's
// transaction.
struct IndexState {
  std::string generation;
  std::uint64_t revision = 0;
};

Result<IndexState> read_index_state(index::Reader& reader) {
  VORLANE_ASSIGN_OR_RETURN(
      auto meta, reader.statement("SELECT active_generation,revision FROM index_meta WHERE id=1"));
  VORLANE_ASSIGN_OR_RETURN(bool found, meta->step());
  // A missing row is reported as a database error, not taken for an empty index.
  if (!found) return std::unexpected(vorlane_storage::sqlite::SqliteError{}.to_app_error());
  IndexState state{meta->string(0), 0};
  VORLANE_ASSIGN_OR_RETURN(state.revision, vorlane_storage::read_u64(*meta, 1));
  return state;
}

// Serves a single request. It holds references to everything it is given, so it must not outlive
// them; search() builds it as a temporary and runs it at once. Only the cached query hash is
// assigned after construction.
class Search {
 public:
  Search(const index::SearchIndex& index, const morphology::MorphologySource& morphology,
         SearchRequest& request, const CatalogSnapshot& snapshot, const CancelToken& cancel)
      : index_(index),
        morphology_(morphology),
        request_(request),
        snapshot_(snapshot),
        cancel_(cancel) {}

  Result<SearchPage> run() {
    VORLANE_ASSIGN_OR_RETURN(auto reader, index_.read_pool().acquire());
    // The result is kept in a local instead of being returned directly, so that a failure can be
    // marked while the reader is still held.
    auto page = run_on(*reader);
    // A failed search may have stopped anywhere; the next one starts on a
    // fresh connection rather than inherit its state.
    if (!page) reader->mark_unusable();
    return page;
  }

 private:
  Result<SearchPage> run_on(index::Reader& reader) {
    // Either field makes the search grouped: one lists groups of headwords, the other the members
    // of one group. page_rows repeats this test, and the two must agree, because the grouped
    // statements run on the reader prepared here.
    const bool grouped = request_.group_headwords || request_.headword_group.has_value();
    if (grouped) VORLANE_TRY(reader.enable_grouping());
    // Done before the read transaction below is opened. It also precedes the progress handler, so
    // select_scope polls the cancel token itself.
    VORLANE_ASSIGN_OR_RETURN(auto in_scope, select_scope(reader));
    const auto selected = static_cast<std::uint32_t>(in_scope.size());

    // Declared before the transaction, so it is destroyed after it and covers the transaction's
    // whole life.
    vorlane_storage::sqlite::ProgressHandler progress(reader.connection(), kSearchProgressSteps,
                                                      [this] { return cancel_.is_cancelled(); });
    VORLANE_ASSIGN_OR_RETURN(auto transaction, reader.begin_read());
    // Read inside the transaction, so the generation and revision describe the same state of the
    // database as the rows read later, and a cursor written from them matches its page.
    VORLANE_ASSIGN_OR_RETURN(const IndexState state, read_index_state(reader));
    // Named so that the lease lasts until run_on returns; an unnamed one would end with this
    // statement.
    const index::GenerationLease lease = index_.lease_generation(state.generation);
    VORLANE_ASSIGN_OR_RETURN(auto readiness,
                             reader.readiness(state.generation, state.revision, selected));

    const std::string form = vorlane_model::entry::normalize_text(request_.query);
    morphology::MorphologyOutcome morphology;
    // In other modes, without the request's consent or with no headword segment ready, the outcome
    // keeps its default state.
    if (request_.mode == SearchMode::combined && request_.search_assist.morphology &&
        readiness.headwords_ready > 0) {
      // in_scope holds pointers into the snapshot while prepare takes the versions themselves, so
      // they are copied, and only on this branch.
      std::vector<CatalogVersion> versions;
      versions.reserve(in_scope.size());
      for (const CatalogVersion* version : in_scope) versions.push_back(*version);
      VORLANE_ASSIGN_OR_RETURN(morphology, morphology::prepare(reader.connection(), form, versions,
                                                               cancel_, morphology_));
    }
    // Has to follow the morphology step, because the pending flag is part of the hash the cursor
    // is checked against. It also precedes the empty-query return, so a stale cursor fails even
    // then.
    VORLANE_ASSIGN_OR_RETURN(auto after, resume_after(morphology.pending, state));

    SearchPage page;
    page.api_version = vorlane_model::api::kApiVersion;
    page.request_id = request_.request_id;
    page.catalog_revision = snapshot_.revision;
    page.index_generation = state.generation;
    page.index_revision = state.revision;
    page.readiness = readiness;
    page.morphology_pending = morphology.pending;
    // A query that normalizes to nothing still reports readiness and revisions, with no hits and
    // no cursor.
    if (form.empty()) return page;

    VORLANE_ASSIGN_OR_RETURN(auto parameters, page_parameters(reader, form, state, after));
    Listing listing{state, morphology.pending, morphology.active};
    VORLANE_TRY(read_hits(reader, parameters, listing, page));
    if (wants_typo_help(form, morphology)) {
      // The page's own hits cannot answer this: in combined mode they may all be full-text rows,
      // which do not count as a heading. Suggestions are looked up only when no heading matches.
      VORLANE_ASSIGN_OR_RETURN(bool heading, has_heading(reader, parameters, morphology.active));
      if (!heading) {
        VORLANE_ASSIGN_OR_RETURN(auto pairs, ready_pairs(reader, state.generation));
        page.search_assist =
            index_.typo_suggestions(state.generation, pairs, selected, form, cancel_);
      }
    }
    return page;
  }

  // Fills `selected_pairs` with the versions the scope selects and returns
  // them.
  Result<std::vector<const CatalogVersion*>> select_scope(index::Reader& reader) {
    VORLANE_ASSIGN_OR_RETURN(auto selection, resolve_scope(request_, snapshot_));
    std::vector<const CatalogVersion*> in_scope;
    index::Reader::Pairs pairs;
    in_scope.reserve(snapshot_.dictionaries.size());
    pairs.reserve(snapshot_.dictionaries.size());
    for (const auto& version : snapshot_.dictionaries) {
      VORLANE_TRY(cancel_.check());
      if (selection && !selection->contains(version.dictionary_id)) continue;
      // Points into the snapshot's own vector, which outlives the search, so the versions are not
      // copied here.
      in_scope.push_back(&version);
      pairs.emplace_back(version.dictionary_id, version.dictionary_version);
    }
    // Also called with an empty list, when the scope matches no version in the catalog.
    VORLANE_TRY(reader.select(pairs));
    return in_scope;
  }

  // The sort key this page continues after; none on a first page.
  Result<std::optional<cursor::SortKey>> resume_after(bool morphology_pending,
                                                      const IndexState& state) const {
    if (!request_.cursor) return std::optional<cursor::SortKey>();
    VORLANE_ASSIGN_OR_RETURN(auto previous, cursor::decode(*request_.cursor));
    // A sort key is a position in one particular ordering. If the query, catalog, generation or
    // index revision differs, rows could be skipped or repeated after it, so one difference is
    // enough to refuse the cursor.
    if (previous.query_hash != query_hash(morphology_pending) ||
        previous.catalog_revision != snapshot_.revision ||
        previous.generation != state.generation || previous.index_revision != state.revision) {
      return fail("stale_cursor", "Библиотека или индекс изменились; начните выдачу заново");
    }
    return std::optional<cursor::SortKey>(std::move(previous.last));
  }

  Result<Parameters> page_parameters(index::Reader& reader, const std::string& form,
                                     const IndexState& state,
                                     std::optional<cursor::SortKey> after) const {
    // Stays empty in exact and prefix mode, which have no full-text part.
    std::optional<std::string> match;
    if (request_.mode == SearchMode::full_text || request_.mode == SearchMode::combined) {
      VORLANE_ASSIGN_OR_RETURN(
          match, normalize::match_literal(form, index::detail::token_test(reader.tokenizer())));
    }
    const std::uint32_t size = cursor::page_size(request_.limit);
    // Values follow the declaration order of Parameters, so a new field there has to be added at
    // the same place here. A page size of 20 gives a limit_plus_one of 21.
    return Parameters{form,
                      normalize::upper_prefix(form),
                      match.value_or(std::string()),
                      state.generation,
                      std::move(after),
                      static_cast<std::int64_t>(size) + 1,
                      request_.headword_group,
                      match.has_value()};
  }

  // The identity of the request's result set, worked out when a cursor is
  // first read or written: a page without either needs none. A search has
  // one morphology state, so the first answer holds for the rest of it.
  const std::string& query_hash(bool morphology_pending) const {
    if (!query_hash_) query_hash_ = cursor::query_hash(request_, morphology_pending);
    return *query_hash_;
  }

  // What the next cursor of a page is made of.
  struct Listing {
    // A reference to run_on's local state, so a Listing must not be kept beyond that call.
    const IndexState& state;
    bool morphology_pending = false;
    bool morphology_active = false;
  };

  // What a row's hit lacks of its sort key; the hit's dictionary id and
  // entry id end it.
  struct RowKey {
    std::int64_t match_class = 0;
    double score = 0;
    std::string form;
  };

  // The rows of a page before they become its hits, each hit beside its
  // key: the hits then go onto the page as one vector, none of them moved.
  struct PageRows {
    // The same index in both vectors is the same row, so rows are added through add(). The
    // references it returns hold only until the next add(), which may reallocate.
    std::vector<SearchHit> hits;
    std::vector<RowKey> keys;

    [[nodiscard]] std::size_t size() const { return hits.size(); }
    void reserve(std::size_t count) {
      hits.reserve(count);
      keys.reserve(count);
    }
    // A new row, filled in place: a hit holds half a dozen strings.
    std::pair<SearchHit&, RowKey&> add() { return {hits.emplace_back(), keys.emplace_back()}; }
  };

  Result<void> read_hits(index::Reader& reader, const Parameters& parameters,
                         const Listing& listing, SearchPage& page) const {
    VORLANE_ASSIGN_OR_RETURN(auto rows, page_rows(reader, parameters, listing));
    VORLANE_TRY(cancel_.check());
    // Undoes the extra row in the limit to get back the real page size.
    const auto size = static_cast<std::size_t>(parameters.limit_plus_one - 1);
    if (rows.size() > size) {
      // The cursor is made from the last row that stays on the page, not from the extra one. With
      // a size of 20 and 21 rows, the key comes from index 19; index 20 is dropped and opens the
      // next page.
      const RowKey& last = rows.keys[size - 1];
      const auto& entry = rows.hits[size - 1].entry;
      page.next_cursor =
          cursor::encode(cursor::Cursor{query_hash(listing.morphology_pending), snapshot_.revision,
                                        listing.state.generation, listing.state.revision,
                                        cursor::SortKey{last.match_class, last.score, last.form,
                                                        entry.dictionary_id, entry.entry_id}});
      // Only the hits are cut: the keys have served their purpose once the cursor is written, and
      // they do not go onto the page.
      rows.hits.resize(size);
    }
    page.hits = std::move(rows.hits);
    return {};
  }

  Result<PageRows> page_rows(index::Reader& reader, const Parameters& parameters,
                             const Listing& listing) const {
    const bool grouped = request_.group_headwords || request_.headword_group.has_value();
    const auto shape = shape_for(request_.mode, parameters.upper.has_value(),
                                 listing.morphology_active, parameters.has_match);
    // Rankings serve ungrouped pages with a full-text part. When they return nothing, the same
    // shape goes on to the direct query below.
    if (!grouped && shape.full_text && index_.read_pool().rankings_enabled()) {
      VORLANE_ASSIGN_OR_RETURN(auto ranked, ranked_rows(reader, shape, parameters, listing));
      if (ranked) {
        index_.read_pool().count_ranked_page();
        return std::move(*ranked);
      }
    }
    if (!grouped) return page_listing_rows(reader, shape, parameters, listing);
    // When both grouping fields are set, the listing of groups wins over the listing of one
    // group's members.
    const std::string& sql = detail::statement_for(
        shape, request_.group_headwords ? detail::Listing::grouped : detail::Listing::members);
    return direct_rows(reader, sql, parameters, listing, request_.group_headwords);
  }

  // An ungrouped page by the direct query.
  Result<PageRows> page_listing_rows(index::Reader& reader, const detail::QueryShape& shape,
                                     const Parameters& parameters, const Listing& listing) const {
    // The walk can replace the direct statement only when headwords are the sole part. ranked_rows
    // clears the full-text part before calling this, so the headword rows of a combined page may
    // come from the walk too.
    if (detail::headwords_alone(shape) && index_.read_pool().headword_walk_enabled())
      return walked_rows(reader, shape, parameters, listing);
    return direct_rows(reader, detail::statement_for(shape, detail::Listing::page), parameters,
                       listing, false);
  }

  // Relies on the column order of the page statements: 0 to 5 fill the hit, 6 to 8 the sort key,
  // and 9 is the group size. Changing a select list means changing the numbers here.
  static void fill_page_row(PageRows& page_rows, const Statement& rows, bool morphology_active,
                            bool with_group_size) {
    const std::int64_t match_class = rows.int64(6);
    auto [hit, key] = page_rows.add();
    hit.entry.dictionary_id = rows.text(0);
    hit.entry.dictionary_version = rows.text(1);
    hit.entry.entry_id = rows.text(2);
    hit.headword = rows.text(3);
    hit.dictionary_title = rows.text(4);
    hit.snippet = rows.text(5);
    hit.match_kind = match_kind(match_class, morphology_active);
    // Column 9 is read only for the listing of groups; other listings leave group_size at its
    // default.
    if (with_group_size) hit.group_size = static_cast<std::uint32_t>(rows.int64(9));
    key.match_class = match_class;
    key.score = rows.real(7);
    key.form = rows.text(8);
  }

  Result<PageRows> direct_rows(index::Reader& reader, const std::string& sql,
                               const Parameters& parameters, const Listing& listing,
                               bool with_group_size) const {
    VORLANE_ASSIGN_OR_RETURN(auto rows, prepare_bound(reader, sql, parameters));
    PageRows out;
    // The loop sets no cap of its own, so the number of rows is up to the statement and its limit
    // parameter.
    while (true) {
      VORLANE_ASSIGN_OR_RETURN(bool row, rows->step());
      if (!row) break;
      VORLANE_TRY(cancel_.check());
      fill_page_row(out, *rows, listing.morphology_active, with_group_size);
    }
    return out;
  }

  // The headword walk comes in key order and holds every version's rows:
  // here it keeps those of the ready versions in scope, drops a document's
  // repeats on a first page, puts the rows of one form in (dictionary id,
  // entry id) order and stops at the first form past a full page. Checking
  // the scope here spares two look-ups per row, and ordering here a
  // temporary B-tree per form.
  Result<PageRows> walked_rows(index::Reader& reader, const detail::QueryShape& shape,
                               const Parameters& parameters, const Listing& listing) const {
    // Serves as both filter and source of titles: a row whose version is not found is dropped, and
    // the title of a kept hit comes from the segment, as the walk does not select it.
    VORLANE_ASSIGN_OR_RETURN(const auto* ready, reader.headword_ready_segments(
                                                    parameters.generation, listing.state.revision));
    const bool first_page = !parameters.after;
    VORLANE_ASSIGN_OR_RETURN(
        auto rows, prepare_bound(reader, detail::headword_walk_for(shape, first_page), parameters));
    WalkedRows walked(static_cast<std::size_t>(parameters.limit_plus_one));
    std::vector<std::int64_t> seen;  // a page's worth: a scan beats hashing
    if (first_page) seen.reserve(static_cast<std::size_t>(parameters.limit_plus_one) + 16);
    while (true) {
      VORLANE_ASSIGN_OR_RETURN(bool row, rows->step());
      if (!row) break;
      VORLANE_TRY(cancel_.check());
      // These views point into the statement's current row and are valid only until the next step,
      // so whatever is kept is copied into the hit or key below.
      const std::string_view dictionary_id = rows->text(0);
      const std::string_view version = rows->text(1);
      const auto* segment = ready->find(dictionary_id, version);
      // Comes before the repeat check, so that a dropped row never marks its document as seen.
      if (segment == nullptr) continue;
      if (first_page) {
        const std::int64_t document = rows->int64(6);
        // A document can be reached by several keys. As the walk is in key order, the one kept is
        // its smallest key in the range.
        if (std::find(seen.begin(), seen.end(), document) != seen.end()) continue;
        seen.push_back(document);
      }
      const std::string_view form = rows->text(5);
      // Must precede add(): on a new form, takes() first sorts the finished one, whose rows have
      // to be the last in the list at that moment.
      if (!walked.takes(form)) break;
      auto [hit, key] = walked.add();
      hit.entry.dictionary_id = dictionary_id;
      hit.entry.dictionary_version = version;
      hit.entry.entry_id = rows->text(2);
      hit.headword = rows->text(3);
      hit.dictionary_title = segment->title;
      hit.snippet = rows->text(4);
      // The only form in range equal to the query is the query itself.
      key.match_class = form == parameters.form ? 0 : 1;
      hit.match_kind = match_kind(key.match_class, listing.morphology_active);
      // takes() compares the next row with this form, so it has to be set before the loop goes
      // round. The score stays 0, as headword rows are ordered by class and form.
      key.form = form;
    }
    return std::move(walked).page();
  }

  // The rows of a headword walk, each form's rows put in page order once
  // the form ends. A form's rows share their whole key but for the hit's
  // part, so ordering them orders the hits alone; they are few.
  class WalkedRows {
   public:
    // The spare room is for the last form, whose rows are all collected even where they run past
    // the wanted count.
    explicit WalkedRows(std::size_t wanted) : wanted_(wanted) { rows_.reserve(wanted + 16); }

    // Whether a row of `form` may still be on the page: false once the page
    // is full and `form` starts a new form.
    bool takes(std::string_view form) {
      // Rows of the current form are taken even beyond the wanted count, because their order is
      // known only once the form is complete. With 21 wanted, 19 rows held and six more of one
      // form, all 25 are kept, sorted and later cut to 21.
      if (rows_.size() == 0 || form == rows_.keys.back().form) return true;
      order_form();
      // order_form has just moved form_start_ to the row count, so this asks whether the finished
      // forms alone fill the page.
      return form_start_ < wanted_;
    }
    std::pair<SearchHit&, RowKey&> add() { return rows_.add(); }

    PageRows page() && {
      // Sorts the last form when the walk ran out of rows. After a stop at a new form the run is
      // already empty and this does nothing.
      order_form();
      // Cut only after sorting, so the rows that fall off are the last in page order and not
      // merely the last read.
      const std::size_t size = std::min(wanted_, rows_.size());
      rows_.hits.resize(size);
      rows_.keys.resize(size);
      return std::move(rows_);
    }

   private:
    void order_form() {
      const auto first = rows_.hits.begin() + static_cast<std::ptrdiff_t>(form_start_);
      const auto last = rows_.hits.end();
      // Moved on before the early return, so a form with a single row is closed as well.
      form_start_ = rows_.size();
      if (last - first < 2) return;
      // (dictionary id, entry id) order, each id compared once.
      auto less = [](const SearchHit& a, const SearchHit& b) {
        const int by_dictionary = a.entry.dictionary_id.compare(b.entry.dictionary_id);
        return by_dictionary != 0 ? by_dictionary < 0 : a.entry.entry_id < b.entry.entry_id;
      };
      // A short run is sorted by insertion, which leaves rows already in
      // order as they are; a longer one is always sorted, so that rows of
      // equal key end where they always have.
      if (last - first <= kInsertionRun && std::is_sorted(first, last, less)) return;
      std::sort(first, last, less);
    }

    static constexpr std::ptrdiff_t kInsertionRun = 16;  // std::sort's own threshold
    // Counts the extra row that tells whether another page follows.
    std::size_t wanted_;
    PageRows rows_;
    std::size_t form_start_ = 0;  // where the rows of the current form begin
  };

  // The page from the headword and morphology parts (direct) followed by
  // the full-text part from the precomputed rankings; none when the
  // rankings cannot answer this query.
  Result<std::optional<PageRows>> ranked_rows(index::Reader& reader, detail::QueryShape shape,
                                              const Parameters& parameters,
                                              const Listing& listing) const {
    using Rows = std::optional<PageRows>;
    VORLANE_ASSIGN_OR_RETURN(auto tokens, word_tokens(reader, parameters.match));
    // The caller then falls back to the direct query.
    if (!tokens) return Rows();
    PageRows rows;
    // The shape is a copy, so the caller's still has its full-text part if the direct query is
    // needed after all.
    shape.full_text = false;
    // In full-text mode neither part is present, and the page starts empty.
    if (shape.headwords != detail::HeadwordMatch::none || shape.morphology) {
      VORLANE_ASSIGN_OR_RETURN(rows, page_listing_rows(reader, shape, parameters, listing));
    }
    const auto wanted = static_cast<std::size_t>(parameters.limit_plus_one);
    // Headword and morphology classes sort before full text, so once they supply the page and its
    // extra row the rankings are not needed.
    if (rows.size() >= wanted) return Rows(std::move(rows));
    detail::RankedRequest ranked;
    ranked.tokens = std::move(*tokens);
    ranked.match = parameters.match;
    ranked.generation = parameters.generation;
    // Must agree with match_kind, which reads class 2 as morphology when that is active.
    ranked.match_class = listing.morphology_active ? 3 : 2;
    ranked.after = parameters.after;
    // With 21 wanted and 5 rows already found, the rankings are asked for 16.
    ranked.wanted = wanted - rows.size();
    // Documents of the earlier classes are kept out of the full-text part, otherwise one document
    // could appear twice in the listing.
    ranked.exclude_headwords = shape.headwords != detail::HeadwordMatch::none;
    ranked.form = parameters.form;
    ranked.upper = parameters.upper;
    ranked.exclude_morphology = shape.morphology;
    ranked.posting_lists = index_.read_pool().posting_lists_enabled();
    std::size_t listed = 0;
    VORLANE_ASSIGN_OR_RETURN(auto full_text, detail::ranked_full_text(reader, ranked, listed));
    // Counted before the result is looked at, so a ranking that ends in a fallback is included.
    index_.read_pool().count_listed_segments(listed);
    // Drops the headword and morphology rows gathered above as well: the direct query produces the
    // whole page again.
    if (!full_text) return Rows();
    rows.reserve(rows.size() + full_text->size());
    for (auto& row : *full_text) {
      VORLANE_TRY(cancel_.check());
      VORLANE_TRY(
          add_document_row(reader, row, ranked.match_class, listing.morphology_active, rows));
    }
    return Rows(std::move(rows));
  }

  // The tokens of a match expression whose words give one token each;
  // none otherwise, or for more words than the rankings combine.
  static Result<std::optional<std::vector<std::string>>> word_tokens(index::Reader& reader,
                                                                     const std::string& match) {
    using Tokens = std::optional<std::vector<std::string>>;
    constexpr std::size_t kMaxWords = 8;
    std::vector<std::string> words(1);
    // Starts at 1 to pass the opening quote. The final closing quote matches neither quote case
    // and is passed over.
    for (std::size_t i = 1; i < match.size(); ++i) {
      if (match[i] != '"') {
        // Everything that is not a quote belongs to the word, spaces included.
        words.back().push_back(match[i]);
      } else if (i + 1 < match.size() && match[i + 1] == '"') {
        // Tested before the separator, so a quote inside a word is not taken for its end.
        words.back().push_back('"');  // a doubled quote
        ++i;
      } else if (match.compare(i, 7, "\" AND \"") == 0) {
        words.emplace_back();
        // In "red" AND "fox" the separator is matched from the quote after red and is 7 characters
        // long; 6 are skipped here and the loop's own step lands on the f.
        i += 6;
      }
    }
    if (words.size() > kMaxWords) return Tokens();
    std::vector<std::string> tokens;
    for (const auto& word : words) {
      std::vector<std::string> found;
      VORLANE_TRY(reader.tokenizer().tokenize(word, [&](std::string_view token) {
        found.emplace_back(token);
        // A second token already rules the word out, so the callback returns false there.
        return found.size() < 2;
      }));
      // A word without tokens is refused just like one with several.
      if (found.size() != 1) return Tokens();
      tokens.push_back(std::move(found.front()));
    }
    return Tokens(std::move(tokens));
  }

  // Adds a full-text row with its document's columns; a failed look-up
  // adds nothing.
  Result<void> add_document_row(index::Reader& reader, const detail::RankedRow& row,
                                std::int64_t match_class, bool morphology_active,
                                PageRows& rows) const {
    VORLANE_ASSIGN_OR_RETURN(auto document,
                             reader.statement("SELECT dictionary_version,headword,dictionary_title,"
                                              "snippet FROM documents WHERE id=?1"));
    VORLANE_TRY(document->bind(1, row.document));
    VORLANE_ASSIGN_OR_RETURN(bool found, document->step());
    // A ranked row whose document is absent is an error; skipping it would leave the page a row
    // short, and a missing extra row would read as the end of the results.
    if (!found) return std::unexpected(vorlane_storage::sqlite::SqliteError{}.to_app_error());
    auto [hit, key] = rows.add();
    hit.entry.dictionary_id = row.dictionary_id;
    hit.entry.dictionary_version = document->text(0);
    hit.entry.entry_id = row.entry_id;
    hit.headword = document->text(1);
    hit.dictionary_title = document->text(2);
    hit.snippet = document->text(3);
    hit.match_kind = match_kind(match_class, morphology_active);
    // The key repeats the ranked row's own class, score and form, so a cursor made from it comes
    // back as the `after` the rankings continue from.
    key.match_class = match_class;
    key.score = row.score;
    key.form = row.form;
    return {};
  }

  bool wants_typo_help(const std::string& form,
                       const morphology::MorphologyOutcome& morphology) const {
    // Suggestions belong to a first page only; follow-up pages and the members of one group go
    // without.
    return request_.mode == SearchMode::combined && request_.search_assist.typo_suggestions &&
           !morphology.pending && !request_.cursor && !request_.headword_group &&
           typo::eligible(form);
  }

  Result<bool> has_heading(index::Reader& reader, const Parameters& page_parameters,
                           bool morphology_active) const {
    // A fresh set without the sort key or the match literal, so the answer concerns the whole
    // headword range and not just what follows a cursor.
    Parameters parameters;
    parameters.form = page_parameters.form;
    parameters.upper = page_parameters.upper;
    parameters.generation = page_parameters.generation;
    const std::string& sql =
        detail::heading_statement_for(parameters.upper.has_value(), morphology_active);
    VORLANE_ASSIGN_OR_RETURN(auto statement, prepare_bound(reader, sql, parameters));
    VORLANE_ASSIGN_OR_RETURN(bool row, statement->step());
    // No row at all counts as no heading, the same as a zero.
    return row && statement->int64(0) != 0;
  }

  const index::SearchIndex& index_;
  const morphology::MorphologySource& morphology_;
  // Refers to the copy search() received by value, which lives until that call returns.
  SearchRequest& request_;
  const CatalogSnapshot& snapshot_;
  const CancelToken& cancel_;
  // Mutable because the const query_hash() fills it on first use.
  mutable std::optional<std::string> query_hash_;
};

}  // namespace

// The cheap checks come first, so a refused request never takes a reader from the pool.
Result<SearchPage> SearchService::search(SearchRequest request, const CatalogSnapshot& snapshot,
                                         const CancelToken& cancel) const {
  VORLANE_TRY(vorlane_model::api::require_api_version(request.api_version));
  VORLANE_TRY(cancel.check());
  if (morphology::character_count(request.query) > kMaxQueryCharacters)
    return fail("query_too_long", "Запрос должен содержать не более 512 символов");
  auto page = Search(*index_, morphology_, request, snapshot, cancel).run();
  // Whatever the search got to, a cancelled one reports only that.
  if (cancel.is_cancelled()) return CancelToken::cancelled_error();
  return page;
}

}  // namespace vorlane_search::query
