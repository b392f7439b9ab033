#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorlane_host/article/library_service.hpp"
#include "vorlane_host/direct_export/direct_export_source.hpp"
#include "vorlane_host/host/inner.hpp"
#include "vorlane_host/host/job_events.hpp"
#include "vorlane_host/host/profile_handle.hpp"
#include "vorlane_host/host/registered_source.hpp"
#include "vorlane_host/profile/prepared_profile.hpp"
#include "vorlane_host/profile/relocation.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/cancel_token.hpp"
#include "vorlane_model/jobs/cleanup_report.hpp"
#include "vorlane_model/jobs/import_request.hpp"
#include "vorlane_model/jobs/job_diagnostic_page.hpp"
#include "vorlane_model/jobs/job_diagnostic_summary.hpp"
#include "vorlane_model/jobs/job_snapshot.hpp"
#include "vorlane_model/package/package_manifest.hpp"
#include "vorlane_model/package/package_metadata.hpp"
#include "vorlane_model/search/search_page.hpp"
#include "vorlane_model/search/search_request.hpp"
#include "vorlane_module_contracts/manifest/module_ref.hpp"
#include "vorlane_module_contracts/worker/import_executor.hpp"

namespace vorlane_host {

// A running export: counted while it lives, so that update pauses and
// relocation refuse meanwhile. Holds a share of the engine state and may
// outlive the engine object.
class ExportActivity {
 public:
  explicit ExportActivity(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  ExportActivity(ExportActivity&& other) noexcept = default;
  ExportActivity& operator=(ExportActivity&&) = delete;
  ExportActivity(const ExportActivity&) = delete;
  ExportActivity& operator=(const ExportActivity&) = delete;
  ~ExportActivity();
  // `<profile>/staging/export-journal`.
  [[nodiscard]] std::filesystem::path journal() const;

 private:
  std::shared_ptr<Inner> inner_;
};

// The open library engine of one profile. It owns the profile's stores, the
// lease registry, the tables of running jobs, registered sources and event
// subscribers, and two threads: "vorlane-jobs" (one job at a time from a
// queue of 32) and "vorlane-typos". Every operation runs on the caller's
// thread and may be called from any thread. Operations that change the
// library take the writer guard first and hold it to their end; while writes
// are paused they fail with core_update_prepared. The lock order is the one
// written down in `inner.hpp`.
//
// Dropping the engine cancels the typo refresh and every job token, sends
// `Stop`, joins the worker and then the typo thread. The profile stays
// locked while anything else (an export, an article reader) still holds
// the shared state.
class Host {
 public:
  // Opens the stores of a prepared profile, sweeps `staging`, runs recovery,
  // starts both threads, queues the recovered jobs (those beyond the
  // queue's room as the worker frees it) and, when the index lacks
  // segments, a search rebuild.
  [[nodiscard]] static vorlane_model::error::Result<Host> open_prepared(
      ProfileHandle profile, bool dsl_import_enabled,
      std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> executor);
  // The same over the profile area's result: its path and both locks are
  // taken over; the backup it may carry is not kept.
  [[nodiscard]] static vorlane_model::error::Result<Host> open_prepared(
      profile_upgrade::PreparedProfile profile, bool dsl_import_enabled,
      std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> executor);

  Host(Host&&) noexcept = default;
  Host& operator=(Host&&) = delete;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host();

  [[nodiscard]] JobEventReceiver subscribe() { return inner_->events.subscribe(); }
  [[nodiscard]] const std::shared_ptr<Inner>& inner() const { return inner_; }
  // Returns once the package checks that the opening left to the job worker
  // have run and what failed them was repaired (see
  // `recovery::finish_package_checks`).
  void wait_for_package_checks() const;

  // ---- the queue ----
  [[nodiscard]] vorlane_model::error::Result<void> enqueue(const std::string& job_id) {
    return inner_->enqueue(job_id);
  }
  // Asks a queued or running job to stop. A finished job answers unchanged.
  // The running job's token is cancelled before the writer guard is waited
  // for, so the user can always stop an import that a writer waits for.
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::jobs::JobSnapshot> cancel_job(
      std::string job_id);
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::jobs::JobSnapshot> job(
      std::string job_id) const;
  // In job-id order after the cursor; limit 0 gives 1, above 100 gives 101.
  // A row that cannot be read is left out of the page instead of failing it.
  [[nodiscard]] vorlane_model::error::Result<std::vector<vorlane_model::jobs::JobSnapshot>>
  jobs_page(std::optional<std::string> cursor, std::uint32_t limit) const;
  [[nodiscard]] vorlane_model::error::Result<std::string> rebuild_search();

  // ---- imports ----
  [[nodiscard]] vorlane_model::error::Result<Workspace> import_workspace();
  [[nodiscard]] vorlane_model::error::Result<std::string> register_source(
      vorlane_model::import::SourceSelection selection);
  [[nodiscard]] vorlane_model::error::Result<std::string> register_import_source(
      vorlane_model::import::SourceSelection selection, std::optional<Workspace> workspace,
      std::vector<vorlane_model::import::SourceFingerprint> fingerprints);
  void forget_source(const std::string& token);
  [[nodiscard]] vorlane_model::error::Result<std::string> start_import(
      vorlane_model::jobs::ImportRequest request);
  [[nodiscard]] vorlane_model::error::Result<std::string> start_import_with_binding(
      vorlane_model::jobs::ImportRequest request,
      vorlane_module_contracts::manifest::ImportBinding binding);
  [[nodiscard]] vorlane_model::error::Result<std::string> retry_job(std::string job_id);
  [[nodiscard]] vorlane_model::error::Result<vorlane_module_contracts::manifest::ImportBinding>
  import_binding() const;
  [[nodiscard]] vorlane_model::error::Result<
      std::vector<vorlane_module_contracts::manifest::SourceFilter>>
  import_source_filters() const;
  [[nodiscard]] vorlane_model::error::Result<std::optional<std::vector<std::string>>>
  inspect_import_archive(const vorlane_module_contracts::manifest::ImportBinding& binding,
                         const vorlane_model::import::SourceSelection& selection,
                         const vorlane_model::import::ImportOptions& options,
                         const vorlane_model::import::CancelToken& cancel) const;

  // ---- library queries and edits ----
  // The article reader over this engine, with the placeholder resource base.
  // It shares the engine state, so it keeps working, and the profile locked,
  // after the engine object is dropped.
  [[nodiscard]] vorlane_host::library::LibraryService library() const;
  [[nodiscard]] vorlane_storage::catalog::CatalogSnapshot library_snapshot() const;
  [[nodiscard]] vorlane_model::error::Result<
      std::vector<vorlane_storage::catalog::CatalogDictionary>>
  dictionaries_page(std::optional<std::string> after, std::uint32_t limit) const;
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::package::PackageMetadata>
  dictionary_metadata(const std::string& dictionary_id, const std::string& version) const;
  // The whole manifest of a published version, its counts among it.
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::package::PackageManifest>
  dictionary_manifest(const std::string& dictionary_id, const std::string& version) const;
  [[nodiscard]] vorlane_model::error::Result<std::optional<std::pair<std::string, std::string>>>
  dictionary_override(const std::string& dictionary_id) const;
  [[nodiscard]] vorlane_model::error::Result<void> edit_dictionary(const std::string& dictionary_id,
                                                                   const std::string& name,
                                                                   const std::string& description);
  [[nodiscard]] vorlane_model::error::Result<std::set<std::string>> favorite_dictionaries() const;
  // Marking needs an existing dictionary; unmarking does not, so a removed
  // dictionary can still leave the favourites.
  [[nodiscard]] vorlane_model::error::Result<void> set_dictionary_favorite(
      const std::string& dictionary_id, bool favorite);
  [[nodiscard]] vorlane_model::error::Result<void> save_group(
      const std::string& group_id, const std::string& title,
      const std::vector<std::string>& dictionary_ids);
  [[nodiscard]] vorlane_model::error::Result<void> remove_group(const std::string& group_id);
  [[nodiscard]] vorlane_model::error::Result<void> remove_dictionary(
      const std::string& dictionary_id);
  // Leases every version of the snapshot for the length of the search.
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::search::SearchPage> search(
      vorlane_model::search::SearchRequest request,
      const vorlane_model::import::CancelToken& cancel) const;
  // (headwords ready, full text ready) of a version in the active generation.
  [[nodiscard]] vorlane_model::error::Result<std::pair<bool, bool>> search_readiness(
      const std::string& dictionary_id, const std::string& version) const;
  [[nodiscard]] std::filesystem::path working_directory() const;
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::jobs::JobDiagnosticPage>
  job_diagnostics(const std::string& job_id, std::uint64_t offset, std::uint32_t limit) const;
  [[nodiscard]] vorlane_model::error::Result<
      std::optional<vorlane_model::jobs::JobDiagnosticSummary>>
  dictionary_diagnostic_summary(const std::string& dictionary_id, const std::string& version) const;

  // ---- storage clean-up ----
  [[nodiscard]] vorlane_model::error::Result<std::uint64_t> cleanup_size() const;
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::jobs::CleanupReport> cleanup();
  [[nodiscard]] vorlane_model::error::Result<vorlane_model::jobs::JobSnapshot> clear_job_artifacts(
      std::string job_id);

  // ---- update pauses, module removal, exports ----
  [[nodiscard]] vorlane_model::error::Result<void> pause_for_update();
  // The same refusals as `pause_for_update`, then a full backup of the
  // profile taken while the writer guard and the job worker lock are held,
  // and only after it succeeded the pause. A failed backup leaves writes
  // running.
  [[nodiscard]] vorlane_model::error::Result<profile_upgrade::ProfileBackup> quiesce_for_update(
      const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
      profile_upgrade::BackupOptions options);
  void resume_after_update();
  [[nodiscard]] vorlane_model::error::Result<
      std::set<vorlane_module_contracts::manifest::ModuleRef>>
  durable_module_refs() const;
  // Under the writer guard: hands the current durable references to
  // `removal`, which runs the module manager's removal to its end.
  [[nodiscard]] vorlane_model::error::Result<void> coordinate_module_removal(
      const std::function<vorlane_model::error::Result<void>(
          const std::set<vorlane_module_contracts::manifest::ModuleRef>&)>& removal);
  [[nodiscard]] vorlane_model::error::Result<ExportActivity> begin_export();
  [[nodiscard]] std::uint64_t active_exports() const { return inner_->active_exports.load(); }
  [[nodiscard]] std::filesystem::path export_journal() const;
  // Takes a registered selection for an export that never enters the
  // library; the registration's fingerprints are dropped.
  [[nodiscard]] vorlane_model::error::Result<direct_export::DirectExportSource>
  direct_export_source(const std::string& token,
                       vorlane_module_contracts::manifest::ImportBinding binding,
                       vorlane_model::import::EncodingChoice encoding);

  // ---- whole-profile operations ----
  // Runs `operation` only while the engine is idle: under the writer guard,
  // with no export running, the job worker lock taken without waiting and
  // no stored job before a finished stage. Both locks are held for the
  // whole operation; reads go on meanwhile. When it succeeds, writes stay
  // paused for the rest of the run (core_update_prepared), because the
  // profile it worked on is no longer the one to write to. Refusals:
  // core_update_prepared, core_jobs_active.
  [[nodiscard]] vorlane_model::error::Result<void> quiesce_profile(
      const std::function<vorlane_model::error::Result<void>()>& operation);
  // Copies the open profile to `target` and runs `commit` once the copy is
  // in place (see `profile_upgrade::relocate_locked`). The old profile is
  // never changed; after success this engine refuses every write.
  [[nodiscard]] vorlane_model::error::Result<void> relocate_profile(
      const std::filesystem::path& target, const profile_upgrade::CommitStep& commit);

 private:
  Host(std::shared_ptr<Inner> inner, vorlane_model::import::CancelToken typo_cancel)
      : inner_(std::move(inner)), typo_cancel_(std::move(typo_cancel)) {}
  [[nodiscard]] vorlane_model::error::Result<void> start_threads();
  [[nodiscard]] vorlane_model::error::Result<void> queue_recovered(
      const std::vector<std::string>& job_ids);
  [[nodiscard]] vorlane_model::error::Result<void> queue_rebuild_if_needed();
  [[nodiscard]] vorlane_model::error::Result<void> idle_check(std::unique_lock<std::mutex>& worker);

  std::shared_ptr<Inner> inner_;
  vorlane_model::import::CancelToken typo_cancel_;
  std::jthread worker_;
  std::optional<std::jthread> typo_worker_;
};

}  // namespace vorlane_host
