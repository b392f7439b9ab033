#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/import_diagnostic.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_model/package/package_manifest.hpp"
#include "vorlane_storage/catalog/catalog_records.hpp"
#include "vorlane_storage/package/prepared_package.hpp"
#include "vorlane_storage/sqlite/connection.hpp"

namespace vorlane_storage::catalog {

// A batch of diagnostics archived with a job record; the first carries
// `first_ordinal`, the next ones count up from it.
struct DiagnosticBatch {
  std::vector<vorlane_model::import::ImportDiagnostic> diagnostics;
  std::uint64_t first_ordinal = 0;
};

// The library catalog `<profile>/library.sqlite`: dictionaries, their
// versions, groups, the revision, job records and archived diagnostics.
//
// One connection guarded by `mutex_`; every operation holds it for its whole
// run, so operations never interleave and any thread may call. Every
// multi-statement operation is one transaction: a failure leaves the catalog
// and its revision as they were.
class Catalog {
 public:
  // Creates the profile folder; a missing or empty catalog is created at
  // version 2. Version 1: profile_upgrade_required; 3 and up:
  // unsupported_schema_version.
  [[nodiscard]] static vorlane_model::error::Result<Catalog> open(
      const std::filesystem::path& profile);

  Catalog(Catalog&& other) noexcept : connection_(std::move(other.connection_)) {}
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  // ---- dictionaries, versions, groups ----
  [[nodiscard]] vorlane_model::error::Result<CatalogSnapshot> snapshot();
  // Registers and activates a published package, moves the job to
  // "active_fts_pending" and returns the snapshot read right after.
  [[nodiscard]] vorlane_model::error::Result<CatalogSnapshot> activate(
      std::string_view job_id, const package::PreparedPackage& package);
  [[nodiscard]] vorlane_model::error::Result<std::optional<std::string>> active_version(
      std::string_view dictionary_id);
  [[nodiscard]] vorlane_model::error::Result<std::optional<std::string>> previous_version(
      std::string_view dictionary_id);
  [[nodiscard]] vorlane_model::error::Result<void> rollback_version(std::string_view dictionary_id,
                                                                    std::string_view version);
  [[nodiscard]] vorlane_model::error::Result<void> set_unavailable(std::string_view dictionary_id);
  [[nodiscard]] vorlane_model::error::Result<void> remove_dictionary(
      std::string_view dictionary_id);
  // Limit clamped to 1..101; continues after `after` in byte order.
  [[nodiscard]] vorlane_model::error::Result<std::vector<CatalogDictionary>> dictionaries_page(
      const std::optional<std::string>& after, std::uint32_t limit);
  [[nodiscard]] vorlane_model::error::Result<bool> dictionary_exists(
      std::string_view dictionary_id);
  [[nodiscard]] vorlane_model::error::Result<bool> version_registered(
      std::string_view dictionary_id, std::string_view version);
  [[nodiscard]] vorlane_model::error::Result<std::optional<vorlane_model::json::Value>>
  verified_manifest(std::string_view dictionary_id, std::string_view version);
  // Fills a missing verified manifest; an existing one is never replaced.
  [[nodiscard]] vorlane_model::error::Result<void> remember_verified_manifest(
      const vorlane_model::package::PackageManifest& manifest);
  [[nodiscard]] vorlane_model::error::Result<std::vector<VersionKey>> obsolete_versions();
  [[nodiscard]] vorlane_model::error::Result<void> forget_obsolete_version(
      std::string_view dictionary_id, std::string_view version);
  [[nodiscard]] vorlane_model::error::Result<void> save_group(
      std::string_view group_id, std::string_view title,
      const std::vector<std::string>& dictionary_ids);
  [[nodiscard]] vorlane_model::error::Result<void> remove_group(std::string_view group_id);

  // ---- job records and archived diagnostics ----
  [[nodiscard]] vorlane_model::error::Result<void> save_job(
      std::string_view job_id, const vorlane_model::json::Value& record);
  // With a batch: the record and the batch in one transaction (a used
  // ordinal fails both). Without: the record, and the job's archive cleared.
  [[nodiscard]] vorlane_model::error::Result<void> save_job_with_diagnostics(
      std::string_view job_id, const vorlane_model::json::Value& record,
      const std::optional<DiagnosticBatch>& batch);
  [[nodiscard]] vorlane_model::error::Result<std::optional<vorlane_model::json::Value>> job(
      std::string_view job_id);
  [[nodiscard]] vorlane_model::error::Result<std::vector<vorlane_model::json::Value>> jobs();
  // One stored job as listed: its key, and its record (none when the stored
  // text is not JSON), so a reader can skip a damaged row and still go on
  // after it.
  struct JobRow {
    std::string job_id;
    std::optional<vorlane_model::json::Value> record;
  };
  // Limit clamped to 1..101.
  [[nodiscard]] vorlane_model::error::Result<std::vector<JobRow>> jobs_page(
      const std::optional<std::string>& after, std::uint32_t limit);
  [[nodiscard]] vorlane_model::error::Result<std::uint64_t> archived_diagnostic_count(
      std::string_view job_id);
  // The limit is the caller's to keep small; it is not clamped here.
  [[nodiscard]] vorlane_model::error::Result<std::vector<vorlane_model::import::ImportDiagnostic>>
  job_diagnostics_page(std::string_view job_id, std::uint64_t first, std::uint32_t limit);
  // Moves the stored row of `job_id`, as it is, with its archived
  // diagnostics into the table of damaged rows, in one transaction; the
  // job is then unknown to every reader of jobs. No row: nothing happens.
  [[nodiscard]] vorlane_model::error::Result<void> set_aside_job(std::string_view job_id);
  // Whether a row is stored under the id, readable or set aside; the row
  // itself is not read.
  [[nodiscard]] vorlane_model::error::Result<bool> job_known(std::string_view job_id);
  // The import job that produced `version`, or the unfinished one replacing
  // it; the latest created wins.
  [[nodiscard]] vorlane_model::error::Result<std::optional<std::string>> dictionary_import_job(
      std::string_view dictionary_id, std::string_view version);

 private:
  explicit Catalog(sqlite::Connection connection) : connection_(std::move(connection)) {}
  vorlane_model::error::Result<CatalogSnapshot> read_snapshot();
  vorlane_model::error::Result<void> bump_revision();
  vorlane_model::error::Result<std::optional<std::string>> optional_version(
      const char* sql, std::string_view dictionary_id);
  vorlane_model::error::Result<void> write_job(std::string_view job_id,
                                               const vorlane_model::json::Value& record);

  std::mutex mutex_;
  sqlite::Connection connection_;  // guarded by mutex_
};

}  // namespace vorlane_storage::catalog
