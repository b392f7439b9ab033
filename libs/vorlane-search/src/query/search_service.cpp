#include "vorlane_search/query/search_service.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "index/table_tokenizer.hpp"
#include "query/headword_key.hpp"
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
#include "vorlane_storage/sqlite/transaction.hpp"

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
using vorlane_storage::sqlite::Connection;
using vorlane_storage::sqlite::Statement;

namespace {

constexpr std::size_t kMaxQueryCharacters = 512;
constexpr int kSearchProgressSteps = 500;

// Which dictionary ids the scope selects; none means every one.
Result<std::optional<std::unordered_set<std::string>>> resolve_scope(
    const SearchRequest& request, const CatalogSnapshot& snapshot) {
  using Selection = std::optional<std::unordered_set<std::string>>;
  switch (request.scope.type) {
    case SearchScopeType::all:
      return Selection();
    case SearchScopeType::favorites:
      return fail("scope_unavailable", "Для избранного нужен профиль");
    case SearchScopeType::group: {
      auto group = std::find_if(snapshot.groups.begin(), snapshot.groups.end(), [&](const auto& g) {
        return g.group_id == request.scope.group_id;
      });
      if (group == snapshot.groups.end())
        return fail("group_not_found", "Группа словарей не найдена");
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
  std::string form;                      // ?1
  std::optional<std::string> upper;      // ?2
  std::string match;                     // ?3
  std::string generation;                // ?4
  std::optional<cursor::SortKey> after;  // ?5..?9
  std::int64_t limit_plus_one = 0;       // ?10
  std::optional<std::string> group;      // ?11

  Result<void> bind(Statement& statement, int count) const {
    for (int i = 1; i <= count; ++i) {
      VORLANE_TRY(bind_one(statement, i));
    }
    return {};
  }

 private:
  Result<void> bind_one(Statement& s, int i) const {
    switch (i) {
      case 1:
        return s.bind_borrowed(1, form).app();
      case 2:
        return s.bind_optional_borrowed(2, upper).app();
      case 3:
        return s.bind_borrowed(3, match).app();
      case 4:
        return s.bind_borrowed(4, generation).app();
      case 10:
        return s.bind(10, limit_plus_one).app();
      case 11:
        return s.bind_optional_borrowed(11, group).app();
      default:
        break;
    }
    if (!after) return s.bind_null(i).app();
    switch (i) {
      case 5:
        return s.bind(5, after->match_class).app();
      case 6:
        return s.bind(6, after->score).app();
      case 7:
        return s.bind_borrowed(7, after->form).app();
      case 8:
        return s.bind_borrowed(8, after->dictionary_id).app();
      case 9:
        return s.bind_borrowed(9, after->entry_id).app();
      default:
        return s.bind_null(i).app();
    }
  }
};

// Binds exactly the leading parameters the statement names: SQLite counts
// up to its highest ?N.
Result<Statement> prepare_bound(Connection& connection, const std::string& sql,
                                const Parameters& parameters) {
  VORLANE_ASSIGN_OR_RETURN(auto statement, connection.prepare(sql).app());
  VORLANE_TRY(parameters.bind(statement, statement.parameter_count()));
  return statement;
}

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
  shape.upper_bound = upper_bound && shape.headwords == detail::HeadwordMatch::prefix;
  return shape;
}

Result<SearchReadiness> read_readiness(Connection& connection, const std::string& generation,
                                       std::uint32_t selected) {
  VORLANE_ASSIGN_OR_RETURN(auto statement, connection.prepare(detail::kReadinessSql).app());
  VORLANE_TRY(statement.bind_borrowed(1, generation).app());
  VORLANE_TRY(statement.step().app());
  SearchReadiness readiness;
  readiness.selected = selected;
  readiness.headwords_ready = static_cast<std::uint32_t>(statement.int64(0));
  readiness.fulltext_ready = static_cast<std::uint32_t>(statement.int64(1));
  return readiness;
}

// The scope's versions whose headword segment is ready, by dictionary id.
Result<std::vector<index::VersionKey>> ready_pairs(Connection& connection,
                                                   const std::string& generation) {
  VORLANE_ASSIGN_OR_RETURN(
      auto statement,
      connection
          .prepare("SELECT p.dictionary_id,p.dictionary_version FROM selected_pairs AS p "
                   "JOIN segments AS s ON s.dictionary_id=p.dictionary_id AND "
                   "s.dictionary_version=p.dictionary_version WHERE s.generation_id=?1 AND "
                   "s.headwords_ready=1 ORDER BY p.dictionary_id,p.dictionary_version")
          .app());
  VORLANE_TRY(statement.bind_borrowed(1, generation).app());
  std::vector<index::VersionKey> pairs;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, statement.step().app());
    if (!row) break;
    pairs.push_back({statement.string(0), statement.string(1)});
  }
  return pairs;
}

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
    const bool grouped = request_.group_headwords || request_.headword_group.has_value();
    VORLANE_ASSIGN_OR_RETURN(auto connection, index_.read_connection());
    if (grouped) VORLANE_TRY(detail::register_headword_key(connection));
    VORLANE_TRY(connection
                    .execute_batch("PRAGMA temp_store=MEMORY;CREATE TEMP TABLE selected_pairs("
                                   "dictionary_id TEXT NOT NULL,dictionary_version TEXT NOT NULL,"
                                   "PRIMARY KEY(dictionary_id,dictionary_version));")
                    .app());
    VORLANE_ASSIGN_OR_RETURN(auto selection, resolve_scope(request_, snapshot_));
    std::vector<CatalogVersion> in_scope;
    {
      VORLANE_ASSIGN_OR_RETURN(
          auto insert, connection.prepare("INSERT INTO selected_pairs VALUES(?1,?2)").app());
      for (const auto& version : snapshot_.dictionaries) {
        VORLANE_TRY(cancel_.check());
        if (selection && !selection->contains(version.dictionary_id)) continue;
        insert.reset();
        VORLANE_TRY(insert.bind_borrowed(1, version.dictionary_id).app());
        VORLANE_TRY(insert.bind_borrowed(2, version.dictionary_version).app());
        VORLANE_TRY(insert.run().app());
        in_scope.push_back(version);
      }
    }
    const auto selected = static_cast<std::uint32_t>(in_scope.size());

    vorlane_storage::sqlite::ProgressHandler progress(connection, kSearchProgressSteps,
                                                      [this] { return cancel_.is_cancelled(); });
    VORLANE_ASSIGN_OR_RETURN(auto transaction,
                             vorlane_storage::sqlite::Transaction::begin(connection).app());

    std::string generation;
    std::uint64_t index_revision = 0;
    {
      VORLANE_ASSIGN_OR_RETURN(
          auto meta,
          connection.prepare("SELECT active_generation,revision FROM index_meta WHERE id=1").app());
      VORLANE_ASSIGN_OR_RETURN(bool found, meta.step().app());
      if (!found) return std::unexpected(vorlane_storage::sqlite::SqliteError{}.to_app_error());
      generation = meta.string(0);
      VORLANE_ASSIGN_OR_RETURN(index_revision, vorlane_storage::read_u64(meta, 1).app());
    }
    const index::GenerationLease lease = index_.lease_generation(generation);
    VORLANE_ASSIGN_OR_RETURN(auto readiness, read_readiness(connection, generation, selected));

    const std::string form = vorlane_model::entry::normalize_text(request_.query);
    morphology::MorphologyOutcome morphology;
    if (request_.mode == SearchMode::combined && request_.search_assist.morphology &&
        readiness.headwords_ready > 0) {
      VORLANE_ASSIGN_OR_RETURN(
          morphology, morphology::prepare(connection, form, in_scope, cancel_, morphology_));
    }
    const std::string hash = cursor::query_hash(request_, morphology.pending);

    std::optional<cursor::SortKey> after;
    if (request_.cursor) {
      VORLANE_ASSIGN_OR_RETURN(auto previous, cursor::decode(*request_.cursor));
      if (previous.query_hash != hash || previous.catalog_revision != snapshot_.revision ||
          previous.generation != generation || previous.index_revision != index_revision) {
        return fail("stale_cursor", "Библиотека или индекс изменились; начните выдачу заново");
      }
      after = std::move(previous.last);
    }

    SearchPage page;
    page.api_version = vorlane_model::api::kApiVersion;
    page.request_id = request_.request_id;
    page.catalog_revision = snapshot_.revision;
    page.index_generation = generation;
    page.index_revision = index_revision;
    page.readiness = readiness;
    page.morphology_pending = morphology.pending;
    if (form.empty()) return page;

    const std::uint32_t size = cursor::page_size(request_.limit);
    std::optional<std::string> match;
    if (request_.mode == SearchMode::full_text || request_.mode == SearchMode::combined) {
      VORLANE_ASSIGN_OR_RETURN(auto tokenizer, index::detail::table_tokenizer(connection).app());
      VORLANE_ASSIGN_OR_RETURN(
          match, normalize::match_literal(form, index::detail::token_test(tokenizer)));
    }
    Parameters parameters{
        form,  normalize::upper_prefix(form),       match.value_or(std::string()), generation,
        after, static_cast<std::int64_t>(size) + 1, request_.headword_group};
    const auto shape = shape_for(request_.mode, parameters.upper.has_value(), morphology.active,
                                 match.has_value());
    const std::string sql = grouped ? detail::group_query_sql(shape, request_.group_headwords)
                                    : detail::query_sql(shape);
    const bool with_group_size = grouped && request_.group_headwords;
    std::optional<cursor::SortKey> last_kept;
    {
      VORLANE_ASSIGN_OR_RETURN(auto rows, prepare_bound(connection, sql, parameters));
      while (true) {
        VORLANE_ASSIGN_OR_RETURN(bool row, rows.step().app());
        if (!row) break;
        VORLANE_TRY(cancel_.check());
        if (page.hits.size() == size) {
          page.next_cursor = cursor::encode(
              cursor::Cursor{hash, snapshot_.revision, generation, index_revision, *last_kept});
          break;
        }
        SearchHit hit;
        hit.entry.dictionary_id = rows.string(0);
        hit.entry.dictionary_version = rows.string(1);
        hit.entry.entry_id = rows.string(2);
        hit.headword = rows.string(3);
        hit.dictionary_title = rows.string(4);
        hit.snippet = rows.string(5);
        const std::int64_t match_class = rows.int64(6);
        hit.match_kind = match_kind(match_class, morphology.active);
        if (with_group_size) hit.group_size = static_cast<std::uint32_t>(rows.int64(9));
        last_kept = cursor::SortKey{match_class, rows.real(7), rows.string(8),
                                    hit.entry.dictionary_id, hit.entry.entry_id};
        page.hits.push_back(std::move(hit));
      }
    }

    if (wants_typo_help(form, morphology)) {
      VORLANE_ASSIGN_OR_RETURN(bool heading,
                               has_heading(connection, parameters, morphology.active));
      if (!heading) {
        VORLANE_ASSIGN_OR_RETURN(auto pairs, ready_pairs(connection, generation));
        page.search_assist = index_.typo_suggestions(generation, pairs, selected, form, cancel_);
      }
    }
    return page;
  }

 private:
  bool wants_typo_help(const std::string& form,
                       const morphology::MorphologyOutcome& morphology) const {
    return request_.mode == SearchMode::combined && request_.search_assist.typo_suggestions &&
           !morphology.pending && !request_.cursor && !request_.headword_group &&
           typo::eligible(form);
  }

  Result<bool> has_heading(Connection& connection, const Parameters& page_parameters,
                           bool morphology_active) const {
    Parameters parameters;
    parameters.form = page_parameters.form;
    parameters.upper = page_parameters.upper;
    parameters.generation = page_parameters.generation;
    const std::string sql =
        detail::has_heading_sql(parameters.upper.has_value(), morphology_active);
    VORLANE_ASSIGN_OR_RETURN(auto statement, prepare_bound(connection, sql, parameters));
    VORLANE_ASSIGN_OR_RETURN(bool row, statement.step().app());
    return row && statement.int64(0) != 0;
  }

  const index::SearchIndex& index_;
  const morphology::MorphologySource& morphology_;
  SearchRequest& request_;
  const CatalogSnapshot& snapshot_;
  const CancelToken& cancel_;
};

}  // namespace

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
