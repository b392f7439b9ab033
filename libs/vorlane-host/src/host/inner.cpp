/*
 * Holds the state that the host and its background threads share, and the rules for changing it. A
 * job change locks job_mutex, loads the row, alters it and goes through save_locked, which stores
 * it and then announces it. Library writes pass through writer_guard, which refuses while writes
 * are paused. Failures that could not be stored wait in a map of their own until
 * store_remembered_failure writes them.
 */
#include "vorlane_host/host/inner.hpp"

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_storage/identifier.hpp"

namespace vorlane_host {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_storage::catalog::DiagnosticBatch;

// Members are initialised in the order of their declaration, not of this list. root is copied from
// the profile that profile_ later moves from, so it has to be declared before profile_.
Inner::Inner(ProfileHandle profile, vorlane_storage::package::PackageStore package_store,
             std::shared_ptr<vorlane_storage::catalog::Catalog> catalog_store,
             std::shared_ptr<vorlane_search::index::SearchIndex> index,
             vorlane_storage::user_data::UserData user_store,
             vorlane_storage::catalog::CatalogSnapshot first_snapshot, bool dsl_enabled,
             std::shared_ptr<const vorlane_module_contracts::import::ImportExecutor> importer)
    : root(profile.root),
      packages(std::move(package_store)),
      catalog(std::move(catalog_store)),
      search_index(std::move(index)),
      executor(std::move(importer)),
      leases(leases::LeaseRegistry::create()),
      dsl_import_enabled(dsl_enabled),
      typo_wake(std::make_shared<BoundedChannel<TypoWake>>(1)),
      queue(std::make_shared<BoundedChannel<jobs::Work>>(jobs::kJobQueueCapacity)),
      snapshot(std::move(first_snapshot)),
      user_data(std::move(user_store)),
      profile_(std::move(profile)) {}

Result<std::filesystem::path> Inner::job_root(std::string_view job_id) const {
  // The id becomes a folder name, so it is validated before it is joined to the path.
  VORLANE_TRY(vorlane_storage::validate_identifier(job_id));
  return root / "staging" / std::string(job_id);
}

Result<jobs::StoredJob> Inner::load_job(std::string_view job_id) const {
  VORLANE_TRY(vorlane_storage::validate_identifier(job_id));
  VORLANE_ASSIGN_OR_RETURN(auto value, catalog->job(job_id));
  if (!value) return fail("job_not_found", "Задача не найдена");
  return jobs::decode_job(*value);
}

// Call with job_mutex held. A null `batch` saves the job alone, while a pointer to an empty
// optional still takes the diagnostics path and hands that empty value to the catalog.
Result<void> Inner::save_locked(jobs::StoredJob& job, const std::optional<DiagnosticBatch>* batch) {
  // Works on a copy, so a failed encode or write leaves the caller's job and its sequence number
  // as they were. Saving a job at sequence 4 stores 5.
  jobs::StoredJob saved = job;
  saved.snapshot.sequence += 1;
  if (saved.snapshot.error) saved.snapshot.error->job_id = saved.snapshot.job_id;
  VORLANE_ASSIGN_OR_RETURN(auto value, jobs::encode_job(saved));
  if (batch == nullptr) {
    VORLANE_TRY(catalog->save_job(saved.snapshot.job_id, value));
  } else {
    VORLANE_TRY(catalog->save_job_with_diagnostics(saved.snapshot.job_id, value, *batch));
  }
  job = std::move(saved);
  // Sent only after the catalog has accepted the row, so listeners do not hear of a state that was
  // not stored.
  emit(job.snapshot);
  // Every saved change is a boundary a crash may fall on.
  vorlane_model::fs::step("job." + std::string(vorlane_model::json::enum_name(job.snapshot.stage)));
  return {};
}

Result<void> Inner::stage(std::string_view job_id, vorlane_model::jobs::JobStage stage,
                          std::uint64_t completed, std::optional<std::uint64_t> total,
                          vorlane_model::jobs::JobUnit unit) {
  std::lock_guard lock(job_mutex);
  VORLANE_ASSIGN_OR_RETURN(auto job, load_job(job_id));
  job.snapshot.stage = stage;
  job.snapshot.completed = completed;
  job.snapshot.total = total;
  job.snapshot.unit = unit;
  return save_locked(job, nullptr);
}

Result<jobs::StoredJob> Inner::update_job(std::string_view job_id, const Change& change) {
  std::lock_guard lock(job_mutex);
  VORLANE_ASSIGN_OR_RETURN(auto job, load_job(job_id));
  // `change` runs with job_mutex held. If it fails, nothing is saved, the sequence stays and no
  // event is sent.
  VORLANE_TRY(change(job));
  VORLANE_TRY(save_locked(job, nullptr));
  return job;
}

Result<jobs::StoredJob> Inner::update_job_with_diagnostics(
    std::string_view job_id, const Change& change, const std::optional<DiagnosticBatch>& batch) {
  std::lock_guard lock(job_mutex);
  VORLANE_ASSIGN_OR_RETURN(auto job, load_job(job_id));
  VORLANE_TRY(change(job));
  // The address is not null even when the batch is empty, which selects the save with diagnostics.
  VORLANE_TRY(save_locked(job, &batch));
  return job;
}

Result<std::unique_lock<std::mutex>> Inner::writer_guard() {
  // The flag is read after locking, so a caller that waited behind a pause is refused. On success
  // the caller owns the lock and keeps other writers out for as long as it holds it.
  std::unique_lock lock(writer_mutex);
  if (writes_paused)
    return fail("core_update_prepared", "Запись остановлена для подготовленного обновления Core");
  return lock;
}

void Inner::refresh_typos() {
  {
    std::lock_guard lock(typo_refresh_mutex);
    // The exchange leaves the slot empty, so a token is cancelled here once at most.
    auto token = std::exchange(typo_refresh, std::nullopt);
    if (token) token->cancel();
  }
  // The channel holds one wake. If it is full, a wake is already waiting and will do for this call
  // as well, so the result is ignored.
  typo_wake->try_send(TypoWake{});
}

Result<void> Inner::check_import_enabled(
    const vorlane_module_contracts::manifest::ImportBinding& binding) const {
  using Module = vorlane_module_contracts::manifest::ImportBinding::Module;
  // This importer does not depend on the DSL switch; any other binding does, including one that
  // names no module.
  if (const auto* module = std::get_if<Module>(&binding.variant);
      module != nullptr && module->module_ref.id.str() == kMdxImporterId)
    return {};
  if (dsl_import_enabled) return {};
  return fail("capability_unavailable", "Импорт DSL отключён");
}

void Inner::remember_failed(jobs::StoredJob job) {
  std::lock_guard lock(failed_mutex);
  // The id is copied out before the job is moved. A later failure of the same job replaces the
  // earlier one.
  auto id = job.snapshot.job_id;
  failed_.insert_or_assign(std::move(id), std::move(job));
}

std::optional<jobs::StoredJob> Inner::failed_in_memory(std::string_view job_id) const {
  std::lock_guard lock(failed_mutex);
  auto found = failed_.find(job_id);
  if (found == failed_.end()) return std::nullopt;
  // Returns a copy, since the entry may be replaced or erased once the lock is gone.
  return found->second;
}

Result<void> Inner::store_remembered_failure(std::string_view job_id) {
  std::lock_guard lock(job_mutex);
  auto failed = failed_in_memory(job_id);
  if (!failed) return {};
  // The entry is erased only after this save succeeds, so a failed write keeps it for the next
  // attempt. failed_mutex is taken afterwards, inside job_mutex, because failed_in_memory locks it
  // on its own.
  VORLANE_TRY(save_locked(*failed, nullptr));
  std::lock_guard forget(failed_mutex);
  if (auto found = failed_.find(job_id); found != failed_.end()) failed_.erase(found);
  return {};
}

}  // namespace vorlane_host
