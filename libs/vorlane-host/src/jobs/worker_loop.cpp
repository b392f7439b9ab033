/*
 * Receives jobs from the queue and runs them one after another, as a rebuild or an import. Errors
 * and exceptions of a job end up in its record, so the loop goes on with the next one.
 */
#include "vorlane_host/jobs/worker_loop.hpp"

#include <exception>

#include "vorlane_host/host/inner.hpp"
#include "vorlane_host/jobs/import_pipeline.hpp"
#include "vorlane_host/maintenance/rebuild.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_host::jobs {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
using vorlane_model::jobs::JobKind;
using vorlane_model::jobs::JobStage;

namespace {

Result<void> run_job(const std::shared_ptr<Inner>& inner, const std::string& job_id,
                     const CancelToken& cancel) {
  VORLANE_ASSIGN_OR_RETURN(auto job, inner->load_job(job_id));
  if (job.snapshot.kind == JobKind::rebuild_search)
    return maintenance::run_rebuild(inner, job_id, cancel);
  return run_import(inner, job_id, cancel);
}

Result<void> run_contained(const std::shared_ptr<Inner>& inner, const std::string& job_id,
                           const CancelToken& cancel) {
  // An exception that got out of here would end the worker loop and leave the job's token in
  // `running`.
  try {
    return run_job(inner, job_id, cancel);
  } catch (...) {
    return std::unexpected(
        AppError("internal_error", "Внутренняя ошибка фоновой задачи; перезапустите приложение"));
  }
}

// Records the failure. When even that save fails, the job is kept failed in
// memory so that it never looks as if it still ran; the next opening's
// recovery finds it unfinished and records it.
void record_failure(Inner& inner, const std::string& job_id, const AppError& failure) {
  // A cancel arrives as an ordinary error, and only its code tells it from a failure.
  const JobStage stage = failure.code == "cancelled" ? JobStage::cancelled : JobStage::failed;
  auto change = [&](StoredJob& job) -> Result<void> {
    job.snapshot.stage = stage;
    job.snapshot.error = failure;
    return {};
  };
  if (inner.update_job(job_id, change)) return;
  auto job = inner.load_job(job_id);
  if (!job) return;
  job->snapshot.stage = stage;
  job->snapshot.error = failure;
  job->snapshot.error->job_id = job_id;
  inner.remember_failed(std::move(*job));
}

void run_one(const std::shared_ptr<Inner>& inner, const std::string& job_id) {
  // Held for the whole job, so other work that takes this mutex waits until the job is done.
  std::lock_guard worker(inner->worker_mutex);
  std::optional<CancelToken> cancel;
  {
    std::lock_guard lock(inner->running_mutex);
    auto found = inner->running.find(job_id);
    // The token is copied out so that running_mutex is not held during the job, and enqueue stays
    // usable meanwhile.
    if (found != inner->running.end()) cancel = found->second;
  }
  // An id without a token is no longer wanted and is skipped without touching its record.
  if (!cancel) return;
  auto outcome = run_contained(inner, job_id, *cancel);
  {
    std::lock_guard lock(inner->running_mutex);
    inner->running.erase(job_id);
  }
  if (!outcome) record_failure(*inner, job_id, outcome.error());
}

}  // namespace

void worker_loop(std::shared_ptr<Inner> inner) {
  while (auto work = inner->queue->receive()) {
    const auto* run = std::get_if<Run>(&*work);
    // Any message other than Run ends the loop, as does a receive that gives nothing.
    if (run == nullptr) return;
    run_one(inner, run->job_id);
    // Receiving the job freed a place in the queue, which the backlog can now fill.
    inner->refill_from_backlog();
  }
}

}  // namespace vorlane_host::jobs
