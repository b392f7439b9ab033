#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "recovery/repair.hpp"
#include "vorlane_host/maintenance/rebuild.hpp"
#include "vorlane_host/recovery/recover.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_host::recovery {

using vorlane_model::error::Result;
using vorlane_model::jobs::JobKind;

namespace {

bool still_active(Inner& inner, const detail::Pair& key) {
  std::shared_lock lock(inner.snapshot_mutex);
  return std::ranges::any_of(inner.snapshot.dictionaries, [&](const auto& version) {
    return version.dictionary_id == key.first && version.dictionary_version == key.second;
  });
}

// The version's import jobs end failed; one queued at opening to resume
// loses its token, so the worker skips it.
Result<void> fail_jobs_of(detail::Run& run, const detail::Pair& key) {
  VORLANE_ASSIGN_OR_RETURN(auto rows, run.inner.catalog->jobs());
  for (const auto& row : rows) {
    auto job = jobs::decode_job(row);
    if (!job || job->snapshot.kind != JobKind::import) continue;
    if (job->snapshot.dictionary_id != key.first || job->snapshot.dictionary_version != key.second)
      continue;
    VORLANE_TRY(detail::fail_broken(run, *job));
    std::lock_guard lock(run.inner.running_mutex);
    run.inner.running.erase(job->snapshot.job_id);
  }
  return {};
}

Result<void> repair_late(Inner& inner, const detail::Pair& key) {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner.writer_guard());
  // A removal may have taken the version out of the library first.
  if (!still_active(inner, key)) return {};
  detail::Run run{inner, {}, {}, {}, {}};
  VORLANE_TRY(detail::repair(run, key.first, key.second));
  {
    std::unique_lock lock(inner.snapshot_mutex);
    VORLANE_ASSIGN_OR_RETURN(inner.snapshot, inner.catalog->snapshot());
  }
  VORLANE_TRY(fail_jobs_of(run, key));
  inner.refresh_typos();
  return maintenance::queue_rebuild_if_needed(inner);
}

}  // namespace

void finish_package_checks(const std::shared_ptr<Inner>& inner) {
  auto& checks = inner->package_checks;
  for (const auto& key : checks.keys()) {
    if (checks.settle(key)) continue;
    if (checks.stopped()) break;
    try {
      (void)repair_late(*inner, key);
    } catch (...) {
      // As a failed repair: the next opening checks the version again.
    }
  }
  checks.finish();
}

}  // namespace vorlane_host::recovery
