/*
 * Puts a stopped job back in the queue under its old id. retry_job holds the writer guard
 * throughout, first settles a failure kept only in memory, and turns away jobs that are unfinished
 * or ready. An import must also still fit the library; with a complete package it resumes from
 * there, otherwise its importer binding and source files are checked before the row is reset and
 * queued.
 */
#include "vorlane_host/host/host.hpp"
#include "vorlane_host/import_executor/unavailable_import_executor.hpp"
#include "vorlane_host/jobs/import_pipeline.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_digest.hpp"

namespace vorlane_host {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::jobs::JobKind;
using vorlane_model::jobs::JobStage;

namespace {

// Whether the library still is where the job left it; answers whether the
// job can resume from a complete package.
Result<bool> check_library(Inner& inner, const jobs::StoredJob& job) {
  const auto& id = job.snapshot.dictionary_id;
  const auto& version = job.snapshot.dictionary_version;
  VORLANE_ASSIGN_OR_RETURN(auto active, inner.catalog->active_version(id));
  VORLANE_ASSIGN_OR_RETURN(bool registered, inner.catalog->version_registered(id, version));
  // If the job made version 2 and version 3 is now active, retrying would bring back old content.
  // A registered version with no active one is refused here too.
  if (registered && active != version)
    return fail("version_superseded",
                "Словарь уже обновлён другой задачей; повтор старой версии не выполняется");
  // A base version marks an update, which needs a dictionary to update. A first import has none
  // and passes.
  if (!registered && !active && job.base_version)
    return fail("dictionary_not_found", "Словарь для обновления удалён");
  VORLANE_ASSIGN_OR_RETURN(bool complete, jobs::has_complete_package(inner, job));
  if (!complete) return false;
  // For an update from 1 to 2, active version 1 or 2 fits and 3 does not. A first import fits when
  // nothing is active or its own version already is.
  const bool still_fits =
      active ? (*active == version || active == job.base_version) : !job.base_version;
  if (!still_fits)
    return fail("version_conflict",
                "После подготовки пакета словарь изменился; выполните новый импорт");
  return true;
}

// Every source file must still have the digest it was staged with; a
// difference is also stored on the job.
Result<void> check_sources(Inner& inner, const jobs::StoredJob& job) {
  for (const auto& fingerprint : job.sources) {
    auto digest = vorlane_model::fs::file_sha256(fingerprint.path);
    // A file that cannot be read gives no digest and is treated as changed.
    if (digest && *digest == fingerprint.sha256) continue;
    const AppError changed("source_changed", "Исходные файлы изменились; выберите их повторно");
    VORLANE_TRY(inner.update_job(job.snapshot.job_id, [&](jobs::StoredJob& record) -> Result<void> {
      record.snapshot.error = changed;
      return {};
    }));
    // The job id is added by hand, because saving the record sets it only on the stored copy of
    // the error.
    AppError answer = changed;
    answer.job_id = job.snapshot.job_id;
    return std::unexpected(std::move(answer));
  }
  return {};
}

Result<void> check_import_retry(Inner& inner, const jobs::StoredJob& job) {
  VORLANE_ASSIGN_OR_RETURN(bool complete, check_library(inner, job));
  if (complete) return {};
  // A job stored without a binding is checked against the legacy one.
  VORLANE_TRY(
      inner.executor->validate_binding(job.import_binding.value_or(legacy_import_binding())));
  return check_sources(inner, job);
}

}  // namespace

Result<std::string> Host::retry_job(std::string job_id) {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  // A failure that could not be stored would otherwise leave the stale row
  // looking as if the job still ran.
  VORLANE_TRY(inner_->store_remembered_failure(job_id));
  VORLANE_ASSIGN_OR_RETURN(auto job, inner_->load_job(job_id));
  if (vorlane_model::jobs::is_unfinished(job.snapshot.stage))
    return fail("job_running", "Задача ещё выполняется");
  if (job.snapshot.stage == JobStage::ready)
    return fail("job_not_retryable", "Задача уже завершена");
  if (job.snapshot.kind == JobKind::import) VORLANE_TRY(check_import_retry(*inner_, job));
  // The old error and cancel request are cleared in the same save that sets the stage, and before
  // queueing, so the worker does not find the previous run's state.
  VORLANE_TRY(inner_->update_job(job_id, [](jobs::StoredJob& record) -> Result<void> {
    record.snapshot.error.reset();
    record.snapshot.stage = JobStage::queued;
    record.snapshot.cancel_requested = false;
    return {};
  }));
  VORLANE_TRY(inner_->enqueue(job_id));
  return job_id;
}

}  // namespace vorlane_host
