/*
 * Handles a dictionary version whose package failed its check. repair goes back to the previous
 * version if that one passes a deep check, and otherwise makes the dictionary unavailable;
 * fail_broken ends an import job of the broken version with a message to match. fail_broken
 * chooses the message from the rollback list that repair fills in the shared Run, so repair has to
 * run first.
 */
#include "repair.hpp"

#include <algorithm>

#include "vorlane_host/recovery/recover.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_host::recovery::detail {

using vorlane_model::error::AppError;
using vorlane_model::error::Result;
using vorlane_model::jobs::JobStage;

namespace {

Result<void> verify_and_remember(Inner& inner, const std::string& id, const std::string& version,
                                 bool deep) {
  VORLANE_ASSIGN_OR_RETURN(auto manifest, verify_package(inner, id, version, deep));
  if (manifest) VORLANE_TRY(inner.catalog->remember_verified_manifest(*manifest));
  return {};
}

}  // namespace

Result<void> repair(Run& run, const std::string& id, const std::string& version) {
  // settle_import looks the pair up here to fail the imports of this version.
  run.broken.insert({id, version});
  VORLANE_ASSIGN_OR_RETURN(auto previous, run.inner.catalog->previous_version(id));
  // A previous version that fails its own check is not an error of the repair; it only rules out
  // the rollback.
  if (previous && verify_and_remember(run.inner, id, *previous, true)) {
    VORLANE_TRY(run.inner.catalog->rollback_version(id, *previous));
    run.report.rolled_back_dictionaries.push_back(id);
    return {};
  }
  VORLANE_TRY(run.inner.catalog->set_unavailable(id));
  run.report.unavailable_dictionaries.push_back(id);
  return {};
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

}  // namespace vorlane_host::recovery::detail
