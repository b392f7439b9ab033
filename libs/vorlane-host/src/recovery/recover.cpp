#include "vorlane_host/recovery/recover.hpp"

#include <mutex>
#include <set>

#include "vorlane_host/host/inner.hpp"
#include "vorlane_host/jobs/import_pipeline.hpp"
#include "vorlane_host/maintenance/rebuild.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/codec.hpp"
#include "vorlane_storage/identifier.hpp"

namespace vorlane_host::recovery {

using vorlane_model::error::AppError;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_model::jobs::JobKind;
using vorlane_model::jobs::JobStage;
using vorlane_model::jobs::JobUnit;
using vorlane_model::jobs::RecoveryReport;
using vorlane_model::package::PackageManifest;
using Pair = std::pair<std::string, std::string>;

namespace {

struct Run {
  Inner& inner;
  RecoveryReport report;
  std::set<Pair> broken;
  std::set<Pair> active;
  std::string generation;
};

Result<void> verify_and_remember(Inner& inner, const std::string& id, const std::string& version,
                                 bool deep) {
  VORLANE_ASSIGN_OR_RETURN(auto manifest, verify_package(inner, id, version, deep));
  if (manifest) VORLANE_TRY(inner.catalog->remember_verified_manifest(*manifest));
  return {};
}

// A damaged active version: back to the previous one when that verifies in
// full, else the dictionary leaves search.
Result<void> repair(Run& run, const std::string& id, const std::string& version) {
  run.broken.insert({id, version});
  VORLANE_ASSIGN_OR_RETURN(auto previous, run.inner.catalog->previous_version(id));
  if (previous && verify_and_remember(run.inner, id, *previous, true)) {
    VORLANE_TRY(run.inner.catalog->rollback_version(id, *previous));
    run.report.rolled_back_dictionaries.push_back(id);
    return {};
  }
  VORLANE_TRY(run.inner.catalog->set_unavailable(id));
  run.report.unavailable_dictionaries.push_back(id);
  return {};
}

Result<void> check_active_versions(Run& run, bool deep) {
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, run.inner.catalog->snapshot());
  for (const auto& version : snapshot.dictionaries) {
    auto checked =
        verify_package(run.inner, version.dictionary_id, version.dictionary_version, deep);
    if (checked) {
      if (*checked) VORLANE_TRY(run.inner.catalog->remember_verified_manifest(**checked));
      continue;
    }
    VORLANE_TRY(repair(run, version.dictionary_id, version.dictionary_version));
  }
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

Result<void> fail_broken(Run& run, const jobs::StoredJob& job) {
  const bool rolled_back =
      std::ranges::find(run.report.rolled_back_dictionaries, job.snapshot.dictionary_id) !=
      run.report.rolled_back_dictionaries.end();
  AppError error("package_unavailable",
                 rolled_back
                     ? "Новый пакет недоступен; восстановлена проверенная предыдущая версия"
                     : "Пакет недоступен; словарь исключён из поиска до повторного импорта");
  VORLANE_TRY(
      run.inner.update_job(job.snapshot.job_id, [&](jobs::StoredJob& record) -> Result<void> {
        record.snapshot.stage = JobStage::failed;
        record.snapshot.error = error;
        return {};
      }));
  return {};
}

Result<void> interrupt(Run& run, const jobs::StoredJob& job) {
  auto complete = jobs::has_complete_package(run.inner, job);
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

void resume(Run& run, const std::string& job_id) {
  run.report.resumed_jobs.push_back(job_id);
  run.report.queued_jobs.push_back(job_id);
}

Result<void> settle_import(Run& run, const jobs::StoredJob& job) {
  const Pair pair{job.snapshot.dictionary_id, job.snapshot.dictionary_version};
  if (run.broken.contains(pair)) return fail_broken(run, job);
  if (!vorlane_model::jobs::is_unfinished(job.snapshot.stage)) return {};
  if (!run.active.contains(pair)) return interrupt(run, job);
  VORLANE_ASSIGN_OR_RETURN(auto segment, run.inner.search_index->segment_status(
                                             run.generation, pair.first, pair.second));
  if (segment && segment->headwords_ready && segment->fts_ready)
    return set_stage(run, job, JobStage::ready, job.snapshot.completed, job.snapshot.total);
  VORLANE_TRY(set_stage(run, job, JobStage::active_fts_pending, 0, job.snapshot.total));
  resume(run, job.snapshot.job_id);
  return {};
}

Result<void> settle_rebuild(Run& run, const jobs::StoredJob& job) {
  if (!vorlane_model::jobs::is_unfinished(job.snapshot.stage)) return {};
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
  std::optional<std::string> after;
  while (true) {
    VORLANE_ASSIGN_OR_RETURN(auto rows, run.inner.catalog->jobs_page(after, kPage));
    for (const auto& row : rows) {
      if (readable(row)) continue;
      VORLANE_TRY(run.inner.catalog->set_aside_job(row.job_id));
      run.report.unreadable_jobs.push_back(row.job_id);
    }
    if (rows.size() < kPage) return {};
    after = rows.back().job_id;
  }
}

Result<void> settle_jobs(Run& run) {
  VORLANE_ASSIGN_OR_RETURN(run.generation, run.inner.search_index->active_generation());
  VORLANE_TRY(set_aside_unreadable(run));
  VORLANE_ASSIGN_OR_RETURN(auto rows, run.inner.catalog->jobs());
  for (const auto& row : rows) {
    VORLANE_ASSIGN_OR_RETURN(auto job, jobs::decode_job(row));
    if (job.snapshot.kind == JobKind::rebuild_search) {
      VORLANE_TRY(settle_rebuild(run, job));
    } else {
      VORLANE_TRY(settle_import(run, job));
    }
  }
  return {};
}

}  // namespace

Result<std::optional<PackageManifest>> verify_package(const Inner& inner,
                                                      const std::string& dictionary_id,
                                                      const std::string& dictionary_version,
                                                      bool deep) {
  VORLANE_ASSIGN_OR_RETURN(auto reader,
                           jobs::published_reader(inner, dictionary_id, dictionary_version));
  VORLANE_ASSIGN_OR_RETURN(auto remembered,
                           inner.catalog->verified_manifest(dictionary_id, dictionary_version));
  if (!remembered) {
    VORLANE_TRY(reader.verify());
    return std::optional<PackageManifest>(reader.manifest());
  }
  if (vorlane_model::json::to_value(reader.manifest()) != *remembered)
    return fail("checksum_mismatch", "Манифест пакета изменился после проверки");
  if (deep) {
    VORLANE_TRY(reader.verify());
  } else {
    VORLANE_TRY(reader.verify_checksums());
  }
  return std::optional<PackageManifest>();
}

Result<RecoveryReport> recover(const std::shared_ptr<Inner>& inner, bool deep) {
  Run run{*inner, {}, {}, {}, {}};
  VORLANE_TRY(check_active_versions(run, deep));
  VORLANE_TRY(settle_jobs(run));
  return std::move(run.report);
}

}  // namespace vorlane_host::recovery
