/*
 * Keeps the typo database, a file apart from the search index, in step with the index's active
 * generation, and answers suggestion requests from it. A refresh removes segments of other
 * generations or unlisted versions, then populates the listed versions whose headwords are ready.
 * A damaged file is quarantined and the refresh run once more. Two flags link both sides: a failed
 * read asks the next refresh to check the file, and a failed refresh makes reads report
 * "unavailable" instead of "building".
 */
#include <algorithm>
#include <vector>

#include "index/index_store.hpp"
#include "typo/typo_store.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_search/index/search_index.hpp"
#include "vorlane_storage/catalog/catalog_records.hpp"
#include "vorlane_storage/sqlite/progress_handler.hpp"

namespace vorlane_search::index {

using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
using vorlane_model::search::SearchAssistance;
using vorlane_model::search::TypoStatus;
using vorlane_storage::sqlite::Connection;
using vorlane_storage::sqlite::ProgressHandler;

namespace {

constexpr int kRefreshProgressSteps = 1000;

// The outcome of a refresh after the token's final word.
Result<void> settle(Result<void> outcome, const CancelToken& cancel) {
  // Cancellation wins over any outcome, even success, because an interrupted statement may
  // otherwise surface as a database error.
  if (cancel.is_cancelled()) return CancelToken::cancelled_error();
  return outcome;
}

}  // namespace

vorlane_model::error::Result<void> SearchIndex::refresh_typo_index(
    const vorlane_storage::catalog::CatalogSnapshot& snapshot,
    const vorlane_model::import::CancelToken& cancel) {
  std::vector<VersionKey> versions;
  versions.reserve(snapshot.dictionaries.size());
  for (const auto& version : snapshot.dictionaries) {
    versions.push_back({version.dictionary_id, version.dictionary_version});
  }
  return refresh_typo_index(versions, cancel);
}

Result<void> SearchIndex::refresh_typo_index(std::span<const VersionKey> versions,
                                             const CancelToken& cancel) {
  VORLANE_TRY(cancel.check());
  // With no versions and no file there is nothing to remove. An existing file still goes through
  // the refresh, which drops its segments.
  if (versions.empty()) {
    VORLANE_ASSIGN_OR_RETURN(bool present, detail::file_exists(typo_path_));
    if (!present) return {};
  }
  // exchange clears the request, so one failed read costs one check, and without a request the
  // file is not examined here.
  if (typo_check_requested_.exchange(false) && typo::detail::damaged(typo_path_))
    VORLANE_TRY(typo::detail::quarantine(typo_path_));

  // Settling first keeps a cancelled run from being taken for damage below. Only a database error
  // together with a damaged file leads to quarantine, and the refresh is retried once, not in a
  // loop.
  auto outcome = settle(refresh_typo_at(versions, cancel), cancel);
  if (!outcome && outcome.error().code == "database_error" && typo::detail::damaged(typo_path_)) {
    VORLANE_TRY(typo::detail::quarantine(typo_path_));
    outcome = refresh_typo_at(versions, cancel);
  }
  outcome = settle(std::move(outcome), cancel);
  // Cancelling does not count as a failure, and a later success clears the flag.
  typo_refresh_failed_.store(!outcome && outcome.error().code != "cancelled");
  return outcome;
}

Result<void> SearchIndex::refresh_typo_at(std::span<const VersionKey> versions,
                                          const CancelToken& cancel) {
  VORLANE_ASSIGN_OR_RETURN(auto writer, typo::detail::open_writer(typo_path_));
  VORLANE_ASSIGN_OR_RETURN(auto schema, typo::detail::version(writer));
  // A file with another schema version is not migrated but set aside and built anew.
  if (schema != typo::detail::kSchemaVersion) {
    // Nothing of the refresh may hold the file open while it is moved.
    (void)writer.close();
    VORLANE_TRY(typo::detail::quarantine(typo_path_));
    VORLANE_ASSIGN_OR_RETURN(writer, typo::detail::open_writer(typo_path_));
  }
  // The prepared statements are dropped at once. Preparing fails if the tables do not fit these
  // lookups, so the error comes before anything is deleted or populated.
  for (const char* sql : {typo::detail::kSegmentLookup, typo::detail::kSignatureLookup}) {
    VORLANE_TRY(writer.prepare(sql));
  }
  // The explicit checks run only between steps; the handlers carry cancellation into a
  // long-running statement. Each is declared after its connection and so is destroyed before it.
  auto interrupt = [&cancel] { return cancel.is_cancelled(); };
  ProgressHandler writer_progress(writer, kRefreshProgressSteps, interrupt);
  VORLANE_ASSIGN_OR_RETURN(auto index, read_connection());
  ProgressHandler index_progress(index, kRefreshProgressSteps, interrupt);

  // The generation is read once, so the deletions and the populating below agree on it.
  VORLANE_ASSIGN_OR_RETURN(const std::string active, detail::active_generation(index));
  const GenerationLease lease = lease_generation(active);

  // Ids are collected first and deleted after the scan's statement is gone, so the table does not
  // change under the running select.
  std::vector<std::int64_t> obsolete;
  {
    VORLANE_ASSIGN_OR_RETURN(
        auto rows,
        writer.prepare(
            "SELECT id,generation_id,dictionary_id,dictionary_version FROM typo_segments"));
    while (true) {
      VORLANE_TRY(cancel.check());
      VORLANE_ASSIGN_OR_RETURN(bool row, rows.step());
      if (!row) break;
      VersionKey key{rows.string(2), rows.string(3)};
      const bool listed = std::find(versions.begin(), versions.end(), key) != versions.end();
      if (rows.text(1) != active || !listed) obsolete.push_back(rows.int64(0));
    }
  }
  {
    VORLANE_ASSIGN_OR_RETURN(auto remove, writer.prepare("DELETE FROM typo_segments WHERE id=?1"));
    for (std::int64_t id : obsolete) {
      VORLANE_TRY(cancel.check());
      // SQLite refuses new bindings on a statement that has been stepped until it is reset.
      remove.reset();
      VORLANE_TRY(remove.bind(1, id));
      VORLANE_TRY(remove.run());
    }
  }
  for (const auto& version : versions) {
    VORLANE_TRY(cancel.check());
    VORLANE_ASSIGN_OR_RETURN(auto segment, detail::segment(index, active, version.dictionary_id,
                                                           version.dictionary_version));
    // A version that is not ready is passed over without an error and waits for a later refresh.
    if (!segment || !segment->headwords_ready) continue;
    VORLANE_TRY(typo::detail::populate(index, writer, active, version, cancel));
  }
  if (!obsolete.empty()) {
    VORLANE_ASSIGN_OR_RETURN(auto vacuum, writer.prepare("PRAGMA incremental_vacuum"));
    while (true) {
      VORLANE_ASSIGN_OR_RETURN(bool row, vacuum.step());
      if (!row) break;
      VORLANE_TRY(cancel.check());
    }
  }
  return {};
}

SearchAssistance SearchIndex::typo_suggestions(const std::string& generation,
                                               std::span<const VersionKey> versions,
                                               std::size_t expected_count, std::string_view query,
                                               const CancelToken& cancel) const {
  auto outcome = typo::detail::read_suggestions(typo_path_, generation, versions, expected_count,
                                                query, cancel);
  SearchAssistance unavailable;
  unavailable.typo_status = TypoStatus::unavailable;
  unavailable.limited = false;
  // A failure is never passed on as an error; the caller gets an empty "unavailable" answer. A
  // cancelled read says nothing about the file, so it requests no check.
  if (!outcome) {
    if (!cancel.is_cancelled()) typo_check_requested_.store(true);
    return unavailable;
  }
  if (outcome->typo_status == TypoStatus::building && typo_refresh_failed_.load())
    return unavailable;
  return std::move(*outcome);
}

}  // namespace vorlane_search::index
