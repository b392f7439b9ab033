/*
 * Brings the host to rest for an update and coordinates work that must not overlap with writes. A
 * pause takes the writer guard, has idle_check refuse if an export or job is active, and sets
 * writes_paused before the guard goes; from then on writer_guard fails until resume_after_update.
 * Exports are counted from begin_export until their ExportActivity is destroyed, and module
 * removal learns which importers stored jobs still need.
 */
#include "vorlane_host/host/host.hpp"
#include "vorlane_host/jobs/import_pipeline.hpp"
#include "vorlane_host/profile/backup.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_host {

namespace manifest = vorlane_module_contracts::manifest;
using vorlane_model::error::fail;
using vorlane_model::error::Result;

ExportActivity::~ExportActivity() {
  // An activity with an empty inner_ has no count to give back.
  if (inner_) inner_->active_exports.fetch_sub(1);
}

// Must stay the same path as Host::export_journal.
std::filesystem::path ExportActivity::journal() const {
  return inner_->root / "staging" / "export-journal";
}

// Runs with the writer guard held; on success `worker` holds the job worker
// lock, which the caller keeps while it finishes its pause.
Result<void> Host::idle_check(std::unique_lock<std::mutex>& worker) {
  // begin_export raises the count under the writer guard, which the caller holds, so after this
  // test the count can fall but not rise.
  if (inner_->active_exports.load() != 0)
    return fail("core_jobs_active", "Дождитесь завершения экспорта");
  // Tried, not waited for: waiting would keep the writer guard, and every other writer, blocked
  // until the running job let go.
  worker = std::unique_lock(inner_->worker_mutex, std::try_to_lock);
  if (!worker.owns_lock()) return fail("core_jobs_active", "Фоновая задача ещё выполняется");
  VORLANE_ASSIGN_OR_RETURN(auto rows, inner_->catalog->jobs());
  // A free worker lock does not rule out jobs still waiting in the queue, so the stored stages are
  // checked too.
  for (const auto& row : rows) {
    VORLANE_ASSIGN_OR_RETURN(auto job, jobs::decode_job(row));
    if (vorlane_model::jobs::is_unfinished(job.snapshot.stage))
      return fail("core_jobs_active", "Дождитесь завершения фоновых задач");
  }
  return {};
}

Result<void> Host::pause_for_update() {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  std::unique_lock<std::mutex> worker;
  VORLANE_TRY(idle_check(worker));
  worker.unlock();
  // Set while the guard is held. writer_guard reads this flag under the same mutex, so the next
  // writer is sure to see it.
  inner_->writes_paused = true;
  inner_->writes_paused_hint = true;
  return {};
}

Result<profile_upgrade::ProfileBackup> Host::quiesce_for_update(
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
    profile_upgrade::BackupOptions options) {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  std::unique_lock<std::mutex> worker;
  VORLANE_TRY(idle_check(worker));
  // No job can start and no write can land between the check, the copy and
  // the pause.
  auto backup = profile_upgrade::backup_locked(inner_->root, capabilities, options);
  worker.unlock();
  // A failed backup returns before the flags are set, so the host goes on accepting writes.
  if (!backup) return std::unexpected(backup.error());
  inner_->writes_paused = true;
  inner_->writes_paused_hint = true;
  return backup;
}

void Host::resume_after_update() {
  // Locks the mutex directly, because writer_guard would fail while writes are paused.
  std::lock_guard lock(inner_->writer_mutex);
  inner_->writes_paused = false;
  inner_->writes_paused_hint = false;
}

Result<std::set<manifest::ModuleRef>> Host::durable_module_refs() const {
  VORLANE_ASSIGN_OR_RETURN(auto rows, inner_->catalog->jobs());
  std::set<manifest::ModuleRef> refs;
  for (const auto& row : rows) {
    VORLANE_ASSIGN_OR_RETURN(auto job, jobs::decode_job(row));
    // Failed jobs stay in the count, since a retry may need their importer again; ready jobs do
    // not.
    if (!job.import_binding || job.snapshot.stage == vorlane_model::jobs::JobStage::ready) continue;
    const auto* module = std::get_if<manifest::ImportBinding::Module>(&job.import_binding->variant);
    if (module == nullptr) continue;
    // A package check that fails keeps the importer pinned.
    auto complete = jobs::has_complete_package(*inner_, job);
    // With a complete package a retry skips the importer, so this job does not hold the module.
    if (complete && *complete) continue;
    refs.insert(module->module_ref);
  }
  return refs;
}

Result<void> Host::coordinate_module_removal(
    const std::function<Result<void>(const std::set<manifest::ModuleRef>&)>& removal) {
  // Held while `removal` runs, so no retry can start needing a module after the refs were
  // collected. `removal` must not call anything that takes the writer guard, or it would wait for
  // itself.
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  VORLANE_ASSIGN_OR_RETURN(auto refs, durable_module_refs());
  return removal(refs);
}

Result<ExportActivity> Host::begin_export() {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  // Counted under the guard, so an export cannot begin in the middle of an idle check.
  inner_->active_exports.fetch_add(1);
  return ExportActivity(inner_);
}

std::filesystem::path Host::export_journal() const {
  return inner_->root / "staging" / "export-journal";
}

Result<direct_export::DirectExportSource> Host::direct_export_source(
    const std::string& token, manifest::ImportBinding binding,
    vorlane_model::import::EncodingChoice encoding) {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  // Checks come before the token is looked up, so a refused binding leaves the selection
  // registered for another try.
  VORLANE_TRY(inner_->check_import_enabled(binding));
  VORLANE_TRY(inner_->executor->validate_binding(binding));
  VORLANE_ASSIGN_OR_RETURN(auto workspace, import_workspace());
  std::optional<RegisteredSource> source;
  {
    std::lock_guard lock(inner_->sources_mutex);
    auto found = inner_->registered_sources.find(token);
    // Returning drops the new workspace, which removes it again.
    if (found == inner_->registered_sources.end())
      return fail("source_selection_expired", "Выберите исходные файлы повторно");
    // Taking the source out of the map makes the token good for one use; a second call gets
    // source_selection_expired.
    source = std::move(found->second);
    inner_->registered_sources.erase(found);
  }
  return direct_export::DirectExportSource(
      std::move(source->selection), std::move(source->workspace), std::move(workspace),
      std::move(binding), vorlane_model::import::ImportOptions{std::move(encoding)},
      inner_->executor);
}

}  // namespace vorlane_host
