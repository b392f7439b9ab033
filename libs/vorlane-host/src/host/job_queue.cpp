/*
 * Feeds job ids to the worker through the queue, with a backlog for ids that can wait. Both ways
 * in put a cancel token into `running` before the id is handed over, because the worker skips an
 * id that has no token there.
 */
#include "vorlane_host/host/inner.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_host {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
using vorlane_model::jobs::JobStage;

namespace {

AppError queue_full() {
  return AppError("queue_full", "Очередь задач заполнена");
}

}  // namespace

Result<void> Inner::enqueue(const std::string& job_id) {
  {
    std::lock_guard lock(running_mutex);
    if (running.contains(job_id)) return fail("job_running", "Задача уже находится в очереди");
    running.emplace(job_id, CancelToken());
  }
  if (queue->try_send(jobs::Run{job_id})) return {};
  {
    std::lock_guard lock(running_mutex);
    // Without this a retry of the refused job would be answered with job_running.
    running.erase(job_id);
  }
  // The job is left failed with queue_full, never queued outside the queue,
  // so the user can retry it.
  std::lock_guard lock(job_mutex);
  VORLANE_ASSIGN_OR_RETURN(auto job, load_job(job_id));
  job.snapshot.stage = JobStage::failed;
  job.snapshot.error = queue_full();
  if (auto saved = save_locked(job, nullptr); !saved) {
    remember_failed(std::move(job));
    return std::unexpected(std::move(saved).error());
  }
  return std::unexpected(queue_full());
}

void Inner::enqueue_later(const std::string& job_id) {
  {
    std::lock_guard lock(running_mutex);
    // A token that is already registered stays, so whoever holds it can still cancel the job.
    running.try_emplace(job_id, CancelToken());
  }
  std::lock_guard lock(backlog_mutex);
  backlog_.push_back(job_id);
}

void Inner::refill_from_backlog() {
  std::lock_guard lock(backlog_mutex);
  while (!backlog_.empty()) {
    // The id leaves the backlog only once the queue has taken it, so a refusal loses nothing and
    // keeps the order.
    if (!queue->try_send(jobs::Run{backlog_.front()})) return;
    backlog_.pop_front();
  }
}

}  // namespace vorlane_host
