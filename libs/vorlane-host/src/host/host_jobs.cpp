#include <algorithm>

#include "vorlane_host/host/host.hpp"
#include "vorlane_host/maintenance/rebuild.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_host {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::jobs::JobSnapshot;
using vorlane_model::jobs::JobStage;

namespace {

// A job kept failed in memory stands in for its stale stored row.
Result<jobs::StoredJob> current_job(const Inner& inner, std::string_view job_id) {
  VORLANE_ASSIGN_OR_RETURN(auto job, inner.load_job(job_id));
  if (auto failed = inner.failed_in_memory(job_id)) return std::move(*failed);
  return job;
}

}  // namespace

Result<JobSnapshot> Host::cancel_job(std::string job_id) {
  if (inner_->writes_paused_hint.load())
    return fail("core_update_prepared", "Запись остановлена для подготовленного обновления Core");
  VORLANE_ASSIGN_OR_RETURN(auto job, current_job(*inner_, job_id));
  if (!vorlane_model::jobs::is_unfinished(job.snapshot.stage)) return job.snapshot;
  // Stop the job before waiting for the writer guard: a writer that holds
  // the guard may itself wait for this very job to end.
  {
    std::lock_guard lock(inner_->running_mutex);
    auto found = inner_->running.find(job_id);
    if (found != inner_->running.end()) found->second.cancel();
  }
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  VORLANE_ASSIGN_OR_RETURN(auto saved,
                           inner_->update_job(job_id, [](jobs::StoredJob& record) -> Result<void> {
                             record.snapshot.cancel_requested = true;
                             return {};
                           }));
  return saved.snapshot;
}

Result<JobSnapshot> Host::job(std::string job_id) const {
  VORLANE_ASSIGN_OR_RETURN(auto job, current_job(*inner_, job_id));
  return job.snapshot;
}

Result<std::vector<JobSnapshot>> Host::jobs_page(std::optional<std::string> cursor,
                                                 std::uint32_t limit) const {
  // The catalog's own bounds: 0 asks for one, more than 100 for 101.
  const std::size_t wanted = std::clamp<std::uint32_t>(limit, 1, 101);
  std::vector<JobSnapshot> page;
  page.reserve(wanted);
  // One unreadable row must not hide every other job from the user, nor end
  // the page early: a caller that asks for one more than it shows would take
  // a short page for the last one. So a skipped row is read past, by its key.
  while (page.size() < wanted) {
    const auto asked = static_cast<std::uint32_t>(wanted - page.size());
    VORLANE_ASSIGN_OR_RETURN(auto rows, inner_->catalog->jobs_page(cursor, asked));
    for (auto& row : rows) {
      cursor = row.job_id;
      if (!row.record) continue;
      auto job = jobs::decode_job(*row.record);
      if (!job) continue;
      if (auto failed = inner_->failed_in_memory(job->snapshot.job_id)) job = std::move(*failed);
      page.push_back(std::move(job->snapshot));
    }
    if (rows.size() < asked) break;
  }
  return page;
}

Result<std::string> Host::rebuild_search() {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  return maintenance::queue_rebuild(*inner_);
}

}  // namespace vorlane_host
