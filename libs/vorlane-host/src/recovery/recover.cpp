/*
 * Brings dictionary versions and jobs back into agreement when a library is opened. Active
 * versions are checked first, and one that fails goes to repair, which rolls it back or makes the
 * dictionary unavailable. Jobs are then settled against the result: marked ready, interrupted or
 * failed, or noted for resuming. One Run carries the broken and active versions, the search
 * generation and the report between these steps, so the versions have to be done before the jobs.
 */
#include "vorlane_host/recovery/recover.hpp"

#include <mutex>
#include <set>

#include "recovery/repair.hpp"
#include "vorlane_host/host/inner.hpp"
#include "vorlane_host/jobs/import_pipeline.hpp"
#include "vorlane_host/maintenance/rebuild.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_storage/identifier.hpp"

namespace vorlane_host::recovery {

using detail::Pair;
using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::import::CancelToken;
using vorlane_model::jobs::JobKind;
using vorlane_model::jobs::JobStage;
using vorlane_model::jobs::JobUnit;
using vorlane_model::jobs::RecoveryReport;
using vorlane_model::package::PackageManifest;

namespace {

using detail::fail_broken;
using detail::repair;
using detail::Run;
using vorlane_storage::package::PackageReader;

// A version's package, opened: it must name this version and, when the
// catalog remembered a verified manifest for it, carry that manifest
// (checksum_mismatch otherwise). The flag tells whether one was remembered.
Result<std::pair<PackageReader, bool>> open_against_remembered(const Inner& inner,
                                                               const std::string& dictionary_id,
                                                               const std::string& version) {
  VORLANE_ASSIGN_OR_RETURN(auto reader, jobs::published_reader(inner, dictionary_id, version));
  VORLANE_ASSIGN_OR_RETURN(auto remembered,
                           inner.catalog->verified_manifest(dictionary_id, version));
  // Without a remembered manifest there is nothing to compare with, and the false flag makes the
  // callers run the full check instead of checksums alone.
  if (!remembered) return std::pair(std::move(reader), false);
  if (vorlane_model::json::to_value(reader.manifest()) != *remembered)
    return fail("checksum_mismatch", "Манифест пакета изменился после проверки");
  return std::pair(std::move(reader), true);
}

// The part of a version's check left for after the opening: its file
// checksums, or, for a version never verified, the full check, after which
// its manifest is remembered.
Result<void> check_files(const Inner& inner, const std::string& dictionary_id,
                         const std::string& version, const CancelToken& cancel) {
  // The package is opened and compared again, because it may have changed between the quick part
  // and this deferred run.
  VORLANE_ASSIGN_OR_RETURN(auto opened, open_against_remembered(inner, dictionary_id, version));
  auto& [reader, remembered] = opened;
  if (remembered) return reader.verify_files(cancel);
  VORLANE_TRY(reader.verify_with_cancel(cancel));
  return inner.catalog->remember_verified_manifest(reader.manifest());
}

// The whole check now, or only its quick part with the rest deferred.
Result<void> check_version(Run& run, const std::string& id, const std::string& version, bool deep,
                           FileChecks files) {
  // A deep check is done at once even when the caller asked for the file checks to be deferred.
  if (deep || files == FileChecks::now) {
    VORLANE_ASSIGN_OR_RETURN(auto manifest, verify_package(run.inner, id, version, deep));
    // A manifest comes back only if none was remembered before, so a known one is not stored
    // again.
    if (manifest) VORLANE_TRY(run.inner.catalog->remember_verified_manifest(*manifest));
    return {};
  }
  // A package that cannot be opened or carries another manifest fails here, before anything is
  // deferred, and the caller repairs it at once.
  VORLANE_TRY(open_against_remembered(run.inner, id, version));
  const Inner& inner = run.inner;
  // The check outlives this call: it copies the id and version and refers to the Inner, which must
  // live until the check has run. The Run is not captured, since it ends with recover.
  run.inner.package_checks.defer({id, version}, [&inner, id, version](const CancelToken& cancel) {
    return check_files(inner, id, version, cancel);
  });
  return {};
}

Result<void> check_active_versions(Run& run, bool deep, FileChecks files) {
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, run.inner.catalog->snapshot());
  for (const auto& version : snapshot.dictionaries) {
    // Any error, not just a bad checksum, sends the version to repair; only an error of the repair
    // itself ends the recovery.
    if (check_version(run, version.dictionary_id, version.dictionary_version, deep, files))
      continue;
    VORLANE_TRY(repair(run, version.dictionary_id, version.dictionary_version));
  }
  // Read again because a repair may have changed which versions are active. The active set is
  // filled before the snapshot is moved into the shared state, and the lock covers only that move.
  VORLANE_ASSIGN_OR_RETURN(auto fresh, run.inner.catalog->snapshot());
  for (const auto& version : fresh.dictionaries)
    run.active.insert({version.dictionary_id, version.dictionary_version});
  std::unique_lock lock(run.inner.snapshot_mutex);
  run.inner.snapshot = std::move(fresh);
  return {};
}

Result<void> set_stage(Run& run, const jobs::StoredJob& job, JobStage stage,
                       std::uint64_t completed, std::optional<std::uint64_t> total) {
  return run.inner.stage(job.snapshot.job_id, stage, completed, total, JobUnit::entries);
}

Result<void> interrupt(Run& run, const jobs::StoredJob& job) {
  auto complete = jobs::has_complete_package(run.inner, job);
  // An error while looking for the package counts as no complete package, so the job is still
  // marked interrupted.
  const bool verified = complete.value_or(false);
  VORLANE_TRY(
      run.inner.update_job(job.snapshot.job_id, [&](jobs::StoredJob& record) -> Result<void> {
        record.snapshot.stage = JobStage::interrupted;
        record.package_verified = verified;
        record.snapshot.error =
            AppError("interrupted",
                     "Импорт прерван; действующая версия сохранена. Доступны повтор или очистка");
        return {};
      }));
  run.report.interrupted_jobs.push_back(job.snapshot.job_id);
  return {};
}

// Starts nothing: the job is only noted in the report, for whoever acts on it after recover
// returns.
void resume(Run& run, const std::string& job_id) {
  run.report.resumed_jobs.push_back(job_id);
  run.report.queued_jobs.push_back(job_id);
}

// The order of the tests matters. A broken version fails its import even if that import had
// already finished; other finished jobs are left alone. An unfinished import whose version is not
// active is interrupted, while for an active version only the search index can still be missing.
Result<void> settle_import(Run& run, const jobs::StoredJob& job) {
  const Pair pair{job.snapshot.dictionary_id, job.snapshot.dictionary_version};
  if (run.broken.contains(pair)) return fail_broken(run, job);
  if (!vorlane_model::jobs::is_unfinished(job.snapshot.stage)) return {};
  if (!run.active.contains(pair)) return interrupt(run, job);
  VORLANE_ASSIGN_OR_RETURN(auto segment, run.inner.search_index->segment_status(
                                             run.generation, pair.first, pair.second));
  // Both parts must be ready. With the headwords ready but the full text not, or with no segment
  // at all, the job goes back to the pending stage with its progress at 0 and is resumed.
  if (segment && segment->headwords_ready && segment->fts_ready)
    return set_stage(run, job, JobStage::ready, job.snapshot.completed, job.snapshot.total);
  VORLANE_TRY(set_stage(run, job, JobStage::active_fts_pending, 0, job.snapshot.total));
  resume(run, job.snapshot.job_id);
  return {};
}

Result<void> settle_rebuild(Run& run, const jobs::StoredJob& job) {
  if (!vorlane_model::jobs::is_unfinished(job.snapshot.stage)) return {};
  // Only a job of the active generation can turn out to be done already. One of another
  // generation, or one whose rebuild is still needed, is queued again from 0 with its total
  // unknown.
  if (job.generation == run.generation) {
    VORLANE_ASSIGN_OR_RETURN(bool needed, maintenance::needs_rebuild(run.inner));
    if (!needed)
      return set_stage(run, job, JobStage::ready, job.snapshot.completed, job.snapshot.total);
  }
  VORLANE_TRY(set_stage(run, job, JobStage::queued, 0, std::nullopt));
  resume(run, job.snapshot.job_id);
  return {};
}

// Readable: a record that decodes and whose id is an identifier.
bool readable(const vorlane_storage::catalog::Catalog::JobRow& row) {
  if (!row.record) return false;
  auto job = jobs::decode_job(*row.record);
  return job && vorlane_storage::validate_identifier(job->snapshot.job_id);
}

// Moves every unreadable row aside, where it is kept, so that every later
// reader of the jobs (clean-up, removal, pauses, relocation) sees readable
// ones only and one damaged row never blocks them.
Result<void> set_aside_unreadable(Run& run) {
  constexpr std::uint32_t kPage = 100;
  // The cursor is the last id read and not an offset, so setting rows aside does not shift the
  // next page.
  std::optional<std::string> after;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(auto rows, run.inner.catalog->jobs_page(after, kPage));
    for (const auto& row : rows) {
      if (readable(row)) continue;
      VORLANE_TRY(run.inner.catalog->set_aside_job(row.job_id));
      run.report.unreadable_jobs.push_back(row.job_id);
    }
    // A short page is the last one: 250 rows come as 100, 100 and 50, while exactly 200 take a
    // third, empty page to end the loop. Past this line the page is full, so it has a last row.
    if (rows.size() < kPage) return {};
    after = rows.back().job_id;
  }
}

Result<void> settle_jobs(Run& run) {
  VORLANE_ASSIGN_OR_RETURN(run.generation, run.inner.search_index->active_generation());
  // Has to come before the loop below, where a row that does not decode would end the whole
  // recovery.
  VORLANE_TRY(set_aside_unreadable(run));
  VORLANE_ASSIGN_OR_RETURN(auto rows, run.inner.catalog->jobs());
  for (const auto& row : rows) {
    VORLANE_ASSIGN_OR_RETURN(auto job, jobs::decode_job(row));
    if (job.snapshot.kind == JobKind::rebuild_search) {
      VORLANE_TRY(settle_rebuild(run, job));
    } else {
      // Every kind other than a search rebuild is settled as an import.
      VORLANE_TRY(settle_import(run, job));
    }
  }
  return {};
}

}  // namespace

// Returns the manifest only after the first full check of a version, for the caller to remember.
// An empty optional is also a success: the manifest was already remembered and still matches.
Result<std::optional<PackageManifest>> verify_package(const Inner& inner,
                                                      const std::string& dictionary_id,
                                                      const std::string& dictionary_version,
                                                      bool deep) {
  VORLANE_ASSIGN_OR_RETURN(auto opened,
                           open_against_remembered(inner, dictionary_id, dictionary_version));
  auto& [reader, remembered] = opened;
  if (!remembered) {
    VORLANE_TRY(reader.verify());
    return std::optional<PackageManifest>(reader.manifest());
  }
  if (deep) {
    VORLANE_TRY(reader.verify());
  } else {
    // The remembered manifest went through a full check before and has not changed, so comparing
    // the files with their checksums is enough unless a deep check is asked for.
    VORLANE_TRY(reader.verify_checksums());
  }
  return std::optional<PackageManifest>();
}

Result<RecoveryReport> recover(const std::shared_ptr<Inner>& inner, bool deep, FileChecks files) {
  Run run{*inner, {}, {}, {}, {}};
  VORLANE_TRY(check_active_versions(run, deep, files));
  VORLANE_TRY(settle_jobs(run));
  return std::move(run.report);
}

}  // namespace vorlane_host::recovery
