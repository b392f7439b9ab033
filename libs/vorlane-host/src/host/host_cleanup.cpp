/*
 * Measures and frees the space held by obsolete dictionary versions and by the folders of ready
 * jobs, and clears what a single ended job left behind. cleanup_size and cleanup choose through
 * the same cleanup_targets, so they follow one rule, though each reads the catalog at its own
 * time. Both deleting methods take the writer guard first and the worker mutex second; cleanup
 * then adds the snapshot mutex. Keep that order in new code.
 */
#include <limits>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "engine_files.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_host/maintenance/cleanup_path.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/numeric/saturating_add.hpp"

namespace vorlane_host {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::jobs::CleanupReport;
using vorlane_model::jobs::JobKind;
using vorlane_model::jobs::JobSnapshot;
using vorlane_model::jobs::JobStage;
using vorlane_storage::catalog::VersionKey;

namespace {

struct CleanupTargets {
  std::vector<VersionKey> versions;  // obsolete and named by no job but a ready one
  std::vector<std::string> staging;  // job ids of ready jobs
};

// Collects the protected versions from the jobs before looking at the obsolete ones. Example: A
// and B are obsolete, a ready job names A and a failed job names B; then A is a target, B stays,
// and the ready job's folder is listed in staging.
Result<CleanupTargets> cleanup_targets(Inner& inner) {
  VORLANE_ASSIGN_OR_RETURN(auto rows, inner.catalog->jobs());
  std::set<std::pair<std::string, std::string>> protected_versions;
  CleanupTargets targets;
  for (const auto& row : rows) {
    // One row that cannot be decoded fails the whole call: its version would be missing from the
    // protected set and could be deleted by mistake.
    VORLANE_ASSIGN_OR_RETURN(auto job, jobs::decode_job(row));
    const auto& snapshot = job.snapshot;
    if (snapshot.stage == JobStage::ready) {
      targets.staging.push_back(snapshot.job_id);
      continue;
    }
    // Any stage other than ready protects its version, so failed and interrupted jobs count here
    // as well as running ones.
    protected_versions.insert({snapshot.dictionary_id, snapshot.dictionary_version});
  }
  VORLANE_ASSIGN_OR_RETURN(auto obsolete, inner.catalog->obsolete_versions());
  for (auto& key : obsolete)
    if (!protected_versions.contains({key.dictionary_id, key.dictionary_version}))
      targets.versions.push_back(std::move(key));
  return targets;
}

Result<void> remove_version(Inner& inner, const VersionKey& key) {
  VORLANE_ASSIGN_OR_RETURN(auto folder,
                           inner.packages.path(key.dictionary_id, key.dictionary_version));
  // The catalog entry goes last. If removing the files or the index entries fails, the version is
  // still listed as obsolete and a later clean-up finds it again; forgotten first, its files would
  // have nothing pointing to them.
  VORLANE_TRY(maintenance::remove_checked(inner.root, folder));
  VORLANE_TRY(inner.search_index->remove_version(key.dictionary_id, key.dictionary_version));
  return inner.catalog->forget_obsolete_version(key.dictionary_id, key.dictionary_version);
}

}  // namespace

Result<std::uint64_t> Host::cleanup_size() const {
  CleanupTargets targets;
  {
    // Held only while the targets are chosen. The folders are measured without it, so the total is
    // an estimate that a later cleanup need not match.
    std::shared_lock lock(inner_->snapshot_mutex);
    VORLANE_ASSIGN_OR_RETURN(targets, cleanup_targets(*inner_));
  }
  std::uint64_t total = 0;
  for (const auto& key : targets.versions) {
    // cleanup passes over a leased version, so its size is not promised here.
    if (!inner_->leases->can_delete({key.dictionary_id, key.dictionary_version})) continue;
    VORLANE_ASSIGN_OR_RETURN(auto folder,
                             inner_->packages.path(key.dictionary_id, key.dictionary_version));
    VORLANE_ASSIGN_OR_RETURN(auto size, maintenance::cleanup_dir_size(inner_->root, folder));
    // Stays at the largest value instead of wrapping round to a small total.
    total = vorlane_model::numeric::saturating_add(total, size);
  }
  for (const auto& job_id : targets.staging) {
    VORLANE_ASSIGN_OR_RETURN(auto folder, inner_->job_root(job_id));
    VORLANE_ASSIGN_OR_RETURN(auto size, maintenance::cleanup_dir_size(inner_->root, folder));
    total = vorlane_model::numeric::saturating_add(total, size);
  }
  return total;
}

Result<CleanupReport> Host::cleanup() {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  std::lock_guard worker(inner_->worker_mutex);
  // Exclusive, so that lease_registered, which holds the shared side from its catalog check
  // through its lease, cannot run in the middle of a deletion.
  std::unique_lock snapshot(inner_->snapshot_mutex);
  VORLANE_ASSIGN_OR_RETURN(auto targets, cleanup_targets(*inner_));
  CleanupReport report;
  for (const auto& key : targets.versions) {
    // The reservation stays in scope until remove_version has returned. Without one the version is
    // in use, so it is counted and left for a later run.
    auto reservation = inner_->leases->reserve_delete({key.dictionary_id, key.dictionary_version});
    if (!reservation) {
      ++report.leased_versions;
      continue;
    }
    // An error ends the run without a report; versions removed before it stay removed.
    VORLANE_TRY(remove_version(*inner_, key));
    ++report.removed_versions;
  }
  VORLANE_ASSIGN_OR_RETURN(report.removed_generations, inner_->search_index->cleanup_generations());
  for (const auto& job_id : targets.staging) {
    VORLANE_ASSIGN_OR_RETURN(auto folder, inner_->job_root(job_id));
    VORLANE_ASSIGN_OR_RETURN(bool removed, maintenance::remove_checked(inner_->root, folder));
    // Ready jobs keep their catalog rows, so the same ids come back on the next run; only a folder
    // reported as removed is counted.
    if (removed) ++report.removed_staging;
  }
  return report;
}

Result<JobSnapshot> Host::clear_job_artifacts(std::string job_id) {
  VORLANE_ASSIGN_OR_RETURN(auto guard, inner_->writer_guard());
  std::lock_guard worker(inner_->worker_mutex);
  // The failure kept in memory is the job's real stage; stored first, it
  // is also the stage the record below keeps.
  VORLANE_TRY(inner_->store_remembered_failure(job_id));
  VORLANE_ASSIGN_OR_RETURN(auto job, inner_->load_job(job_id));
  if (vorlane_model::jobs::is_unfinished(job.snapshot.stage))
    return fail("job_running", "Сначала остановите задачу");
  // Checked like every clean-up target, removed without following links.
  VORLANE_ASSIGN_OR_RETURN(auto folder, inner_->job_root(job_id));
  VORLANE_TRY(maintenance::remove_checked(inner_->root, folder));
  // A rebuild has no dictionary version, so no package of its own.
  if (job.snapshot.kind == JobKind::rebuild_search || job.snapshot.dictionary_version.empty())
    return job.snapshot;
  const auto& id = job.snapshot.dictionary_id;
  const auto& version = job.snapshot.dictionary_version;
  // Asked once and used twice, so that the files removed here and the flags reset below agree. A
  // registered version keeps its package.
  VORLANE_ASSIGN_OR_RETURN(bool registered, inner_->catalog->version_registered(id, version));
  if (!registered) {
    VORLANE_ASSIGN_OR_RETURN(auto package, inner_->packages.path(id, version));
    VORLANE_TRY(maintenance::remove_checked(inner_->root, package));
  }
  VORLANE_ASSIGN_OR_RETURN(auto saved,
                           inner_->update_job(job_id, [&](jobs::StoredJob& record) -> Result<void> {
                             // The job's working files are gone, so an interrupted job is closed
                             // as cancelled; a failed one keeps its stage.
                             if (record.snapshot.stage == JobStage::interrupted)
                               record.snapshot.stage = JobStage::cancelled;
                             // These flags describe the package that was just removed and would
                             // otherwise vouch for files that are not there.
                             if (!registered) {
                               record.package_verified = false;
                               record.published = false;
                               record.headwords_verified = false;
                             }
                             return {};
                           }));
  return saved.snapshot;
}

}  // namespace vorlane_host
