/*
 * Stores import and other job records as JSON text keyed by job id, together with an archive of
 * diagnostics numbered by ordinal. Writes go through write_job, which takes no lock and relies on
 * its caller to hold mutex_. A record and its diagnostics are saved in one transaction, so neither
 * gets ahead of the other. A record that no longer parses can be moved by set_aside_job to
 * damaged_jobs, where job no longer finds it but job_known still does.
 */
#include <algorithm>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/document.hpp"
#include "vorlane_model/json/writer.hpp"
#include "vorlane_storage/catalog/catalog.hpp"
#include "vorlane_storage/database.hpp"
#include "vorlane_storage/sqlite/integers.hpp"

namespace vorlane_storage::catalog {

using vorlane_model::error::Result;
using vorlane_model::import::ImportDiagnostic;
using vorlane_model::json::Value;

namespace {

// Expects the JSON text in column 0. One record that does not parse fails the whole read, unlike
// jobs_page, which keeps going.
Result<std::vector<Value>> read_records(sqlite::Statement& query) {
  std::vector<Value> records;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
    if (!row) break;
    VORLANE_ASSIGN_OR_RETURN(Value record, vorlane_model::json::parse_value(query.text(0)));
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

// The conflict clause updates the row in place instead of deleting and inserting it again. That
// keeps the job's rowid, which dictionary_import_job sorts by, and keeps its diagnostics, which
// would go with a deleted row. The caller must hold mutex_.
Result<void> Catalog::write_job(std::string_view job_id, const Value& record) {
  // Compact text with every object's keys in ascending byte order.
  std::string text = vorlane_model::json::compact_text(record);
  VORLANE_ASSIGN_OR_RETURN(auto upsert,
                           connection_.prepare_cached("INSERT INTO jobs VALUES(?1,?2) "
                                                      "ON CONFLICT(job_id) DO UPDATE SET "
                                                      "data=excluded.data"));
  VORLANE_TRY(upsert.bind_all(job_id, text));
  return upsert.run();
}

Result<void> Catalog::save_job(std::string_view job_id, const Value& record) {
  std::lock_guard lock(mutex_);
  return write_job(job_id, record);
}

// No batch and an empty batch mean different things: without a batch the job's archive is erased,
// while a batch with no diagnostics leaves it as it is. Otherwise the diagnostics are added to
// those already stored.
Result<void> Catalog::save_job_with_diagnostics(std::string_view job_id, const Value& record,
                                                const std::optional<DiagnosticBatch>& batch) {
  std::lock_guard lock(mutex_);
  return in_transaction(connection_, [&]() -> Result<void> {
    // The job row is written first because the diagnostics refer to it by foreign key.
    VORLANE_TRY(write_job(job_id, record));
    if (!batch) {
      VORLANE_ASSIGN_OR_RETURN(
          auto clear, connection_.prepare_cached("DELETE FROM job_diagnostics WHERE job_id=?1"));
      VORLANE_TRY(clear.bind(1, job_id));
      return clear.run();
    }
    VORLANE_ASSIGN_OR_RETURN(
        auto insert, connection_.prepare_cached("INSERT INTO job_diagnostics VALUES(?1,?2,?3)"));
    // Ordinals run on from first_ordinal: with 40 and three diagnostics, the rows get 40, 41 and
    // 42, and archived_diagnostic_count then gives 43.
    std::uint64_t ordinal = batch->first_ordinal;
    for (const auto& diagnostic : batch->diagnostics) {
      VORLANE_ASSIGN_OR_RETURN(std::int64_t stored, to_sqlite_integer(ordinal));
      std::string text = vorlane_model::json::to_compact(diagnostic);
      insert.reset();
      VORLANE_TRY(insert.bind_all(job_id, stored));
      VORLANE_TRY(insert.bind_borrowed(3, text));
      VORLANE_TRY(insert.run());
      // Past INT64_MAX the next ordinal is refused by to_sqlite_integer; the
      // unsigned counter itself cannot wrap before that.
      ++ordinal;
    }
    return {};
  });
}

// An unknown job gives an empty optional; a stored record that does not parse is an error.
Result<std::optional<Value>> Catalog::job(std::string_view job_id) {
  std::lock_guard lock(mutex_);
  VORLANE_ASSIGN_OR_RETURN(auto query,
                           connection_.prepare_cached("SELECT data FROM jobs WHERE job_id=?1"));
  VORLANE_TRY(query.bind(1, job_id));
  VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
  if (!row) return std::optional<Value>();
  VORLANE_ASSIGN_OR_RETURN(Value record, vorlane_model::json::parse_value(query.text(0)));
  return std::optional<Value>(std::move(record));
}

Result<std::vector<Value>> Catalog::jobs() {
  std::lock_guard lock(mutex_);
  VORLANE_ASSIGN_OR_RETURN(auto query,
                           connection_.prepare_cached("SELECT data FROM jobs ORDER BY job_id"));
  return read_records(query);
}

// Pages by key like dictionaries_page: `after` is the last job_id already seen, and an empty one
// starts from the beginning. The limit is held between 1 and 101.
Result<std::vector<Catalog::JobRow>> Catalog::jobs_page(const std::optional<std::string>& after,
                                                        std::uint32_t limit) {
  std::lock_guard lock(mutex_);
  VORLANE_ASSIGN_OR_RETURN(
      auto query, connection_.prepare_cached("SELECT job_id, data FROM jobs WHERE ?1 IS NULL OR "
                                             "job_id>?1 ORDER BY job_id LIMIT ?2"));
  VORLANE_TRY(query.bind_all(after, std::clamp<std::int64_t>(limit, 1, 101)));
  std::vector<JobRow> rows;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
    if (!row) break;
    // A damaged record does not fail the page. Its row keeps the job_id with an empty record, so
    // the caller still learns which job it is and can pass it to set_aside_job.
    auto record = vorlane_model::json::parse_value(query.text(1));
    rows.push_back({std::string(query.text(0)),
                    record ? std::optional<Value>(std::move(*record)) : std::nullopt});
  }
  return rows;
}

// Copies the row and its diagnostics before deleting it, in one transaction, so the job is never
// lost or present in both tables. An unknown job copies and deletes nothing and succeeds.
Result<void> Catalog::set_aside_job(std::string_view job_id) {
  std::lock_guard lock(mutex_);
  return in_transaction(connection_, [&]() -> Result<void> {
    // The inner SELECT puts the diagnostics in ordinal order before they are gathered into an
    // array. Each is stored there as a JSON string, not as a nested object, and a job without
    // diagnostics gets '[]'.
    VORLANE_ASSIGN_OR_RETURN(
        auto keep, connection_.prepare_cached(
                       "INSERT INTO damaged_jobs SELECT job_id, data, (SELECT "
                       "json_group_array(data) FROM (SELECT data FROM job_diagnostics WHERE "
                       "job_id=?1 ORDER BY ordinal)) FROM jobs WHERE job_id=?1"));
    VORLANE_TRY(keep.bind(1, job_id));
    VORLANE_TRY(keep.run());
    // The archive goes with the row, by its foreign key.
    VORLANE_ASSIGN_OR_RETURN(auto drop,
                             connection_.prepare_cached("DELETE FROM jobs WHERE job_id=?1"));
    VORLANE_TRY(drop.bind(1, job_id));
    return drop.run();
  });
}

// Also true for jobs that were set aside, so their ids still count as taken. The outer SELECT
// gives one row or none, which makes step's answer the result.
Result<bool> Catalog::job_known(std::string_view job_id) {
  std::lock_guard lock(mutex_);
  VORLANE_ASSIGN_OR_RETURN(
      auto query,
      connection_.prepare_cached("SELECT 1 WHERE EXISTS(SELECT 1 FROM jobs WHERE job_id=?1) OR "
                                 "EXISTS(SELECT 1 FROM damaged_jobs WHERE job_id=?1)"));
  VORLANE_TRY(query.bind(1, job_id));
  return query.step();
}

// Gives the highest ordinal plus one, or 0 for an empty archive. That equals the number of rows
// only while ordinals start at 0 without gaps: ordinals 5 and 6 alone would give 7.
Result<std::uint64_t> Catalog::archived_diagnostic_count(std::string_view job_id) {
  std::lock_guard lock(mutex_);
  VORLANE_ASSIGN_OR_RETURN(
      auto query, connection_.prepare_cached(
                      "SELECT COALESCE(MAX(ordinal)+1,0) FROM job_diagnostics WHERE job_id=?1"));
  VORLANE_TRY(query.bind(1, job_id));
  // An aggregate without GROUP BY returns exactly one row, so only a failure needs handling here.
  VORLANE_TRY(query.step());
  return read_u64(query, 0);
}

// `first` is an ordinal, not a count of rows to skip. A value too large for SQLite's signed
// integer is refused before the lock is taken. The limit is not clamped as in jobs_page, so 0
// gives an empty page. One diagnostic that does not parse fails the page.
Result<std::vector<ImportDiagnostic>> Catalog::job_diagnostics_page(std::string_view job_id,
                                                                    std::uint64_t first,
                                                                    std::uint32_t limit) {
  VORLANE_ASSIGN_OR_RETURN(std::int64_t from, to_sqlite_integer(first));
  std::lock_guard lock(mutex_);
  VORLANE_ASSIGN_OR_RETURN(auto query,
                           connection_.prepare_cached("SELECT data FROM job_diagnostics WHERE "
                                                      "job_id=?1 AND ordinal>=?2 ORDER BY ordinal "
                                                      "LIMIT ?3"));
  VORLANE_TRY(query.bind_all(job_id, from, static_cast<std::int64_t>(limit)));
  std::vector<ImportDiagnostic> page;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
    if (!row) break;
    VORLANE_ASSIGN_OR_RETURN(auto diagnostic,
                             vorlane_model::json::from_text<ImportDiagnostic>(query.text(0)));
    page.push_back(std::move(diagnostic));
  }
  return page;
}

// Finds an import job tied to this version: one that produces it, or one that uses it as its base
// and has not ended. With base_version 1 and dictionary_version 2, asking for 2 matches at any
// stage, while asking for 1 matches until the stage is 'ready' or 'cancelled'. A missing stage
// counts as unfinished through COALESCE; a plain NULL would fail the NOT IN test. Among several
// matches the highest rowid wins.
Result<std::optional<std::string>> Catalog::dictionary_import_job(std::string_view dictionary_id,
                                                                  std::string_view version) {
  std::lock_guard lock(mutex_);
  // The kind and dictionary conditions are written as in the partial index
  // jobs_import_dictionary, so the planner can use it.
  VORLANE_ASSIGN_OR_RETURN(
      auto query,
      connection_.prepare_cached(
          "SELECT job_id FROM jobs WHERE json_extract(data, '$.kind') = 'import' "
          "AND json_extract(data, '$.dictionary_id')=?1 "
          "AND (json_extract(data,'$.dictionary_version')=?2 "
          "OR (json_extract(data,'$.base_version')=?2 "
          "AND COALESCE(json_extract(data,'$.stage'),'') NOT IN ('ready','cancelled'))) "
          "ORDER BY rowid DESC LIMIT 1"));
  VORLANE_TRY(query.bind_all(dictionary_id, version));
  VORLANE_ASSIGN_OR_RETURN(bool row, query.step());
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(query.string(0));
}

}  // namespace vorlane_storage::catalog
