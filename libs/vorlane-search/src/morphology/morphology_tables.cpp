/*
 * Turns a morphology plan into two temp tables, one of word forms with their rank and one of the
 * dictionary versions they apply to, for later statements on the same connection. A pending or
 * empty plan returns before any SQL runs, so the tables belong to this word only when the outcome
 * is active.
 */
#include "vorlane_search/morphology/morphology_tables.hpp"

#include <string>
#include <vector>

#include "vorlane_model/error/try.hpp"

namespace vorlane_search::morphology {

using vorlane_model::error::Result;

Result<MorphologyOutcome> prepare(
    vorlane_storage::sqlite::Connection& connection, std::string_view word,
    std::span<const vorlane_storage::catalog::CatalogVersion> versions,
    const vorlane_model::import::CancelToken& cancel, const MorphologySource& source) {
  // Kept in the order of the versions, because the plan answers with positions in this list.
  std::vector<std::string_view> languages;
  languages.reserve(versions.size());
  for (const auto& version : versions) languages.push_back(version.index_language);
  VORLANE_ASSIGN_OR_RETURN(auto plan,
                           plan_morphology(
                               word, languages, [&cancel] { return cancel.check(); }, source));
  if (plan.status == MorphologyStatus::pending)
    return MorphologyOutcome{.pending = true, .active = false};
  if (plan.status == MorphologyStatus::none) return MorphologyOutcome{};

  // Temp tables last as long as the connection, so an earlier search may have left them filled;
  // its rows are deleted before the new ones go in.
  VORLANE_TRY(
      connection.execute_batch("CREATE TEMP TABLE IF NOT EXISTS morphology_forms(form TEXT "
                               "PRIMARY KEY,rank INTEGER NOT NULL);CREATE TEMP TABLE IF NOT "
                               "EXISTS morphology_pairs(dictionary_id TEXT,dictionary_version "
                               "TEXT,PRIMARY KEY(dictionary_id,dictionary_version));DELETE FROM "
                               "temp.morphology_forms;DELETE FROM temp.morphology_pairs;"));
  VORLANE_ASSIGN_OR_RETURN(auto forms,
                           connection.prepare("INSERT INTO morphology_forms VALUES(?1,?2)"));
  // The rank is the form's place in the plan, from 0. Forms must be distinct, as a repeated one
  // would violate the primary key and fail the call.
  for (std::size_t rank = 0; rank < plan.forms.size(); ++rank) {
    // SQLite takes new bindings only on a statement reset since its last step.
    forms.reset();
    VORLANE_TRY(forms.bind_borrowed(1, plan.forms[rank]));
    VORLANE_TRY(forms.bind(2, static_cast<std::int64_t>(rank)));
    VORLANE_TRY(forms.run());
  }
  VORLANE_ASSIGN_OR_RETURN(auto pairs,
                           connection.prepare("INSERT INTO morphology_pairs VALUES(?1,?2)"));
  for (std::size_t position : plan.admitted_versions) {
    VORLANE_TRY(cancel.check());
    const auto& version = versions[position];
    pairs.reset();
    VORLANE_TRY(pairs.bind_borrowed(1, version.dictionary_id));
    VORLANE_TRY(pairs.bind_borrowed(2, version.dictionary_version));
    VORLANE_TRY(pairs.run());
  }
  return MorphologyOutcome{.pending = false, .active = true};
}

}  // namespace vorlane_search::morphology
