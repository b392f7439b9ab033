/*
 * Decides whether a candidate Core may replace the running one and describes the step as a
 * CoreUpdatePlan. plan first runs validate_candidate, which covers version, platform, profile
 * schema and active modules, then checks the installed artifact, the active jobs and the free
 * space. The first failing check sets the error, so their order decides which reason is reported.
 * All state comes in as arguments and none is changed, so a plan holds only for the values it was
 * made from.
 */
#include "vorlane_desktop/core_updates/core_update_service.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "vorlane_model/error/try.hpp"
#include "vorlane_model/numeric/saturating_add.hpp"
#include "vorlane_module_contracts/compatibility/compatibility.hpp"

namespace vorlane_desktop::core_updates {

using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::compatibility::Compatibility;
using vorlane_module_contracts::manifest::CatalogEntry;
using vorlane_module_contracts::manifest::ModuleRef;

namespace {

constexpr const char* kNotNewer =
    "Кандидат должен быть более новой версией Core для той же платформы";

// Both ends count: if kProfileSchema were 3, the range 2 to 3 would pass and 1 to 2 would fail.
bool opens_profile(const SchemaRange& schemas) {
  return schemas.min <= kProfileSchema && schemas.max >= kProfileSchema;
}

// The pointer leads into snapshot.entries, so it must not outlive the snapshot.
const CatalogEntry* entry_of(const CoreUpdateService::Snapshot& snapshot, const ModuleRef& ref) {
  const auto found = std::ranges::find(snapshot.entries, ref, &CatalogEntry::module_ref);
  return found == snapshot.entries.end() ? nullptr : &*found;
}

// Every active module, in ascending id order, must be registered and run
// with the candidate; a missing one ends the check at once.
Result<void> check_modules(const CoreReleaseDescriptor& candidate,
                           const CoreUpdateService::Snapshot& snapshot) {
  // Incompatible ids are gathered so that one message names them all, as in "a, b". A missing
  // module found later still wins, and the gathered list is dropped.
  std::string incompatible;
  for (const auto& [id, ref] : snapshot.active) {
    const auto* entry = entry_of(snapshot, ref);
    if (entry == nullptr) {
      return fail("core_module_missing", "Активная версия модуля отсутствует в registry");
    }
    if (!Compatibility::check(entry->manifest, candidate.capabilities)) {
      if (!incompatible.empty()) incompatible += ", ";
      incompatible += id.str();
    }
  }
  if (incompatible.empty()) return {};
  return fail("core_modules_incompatible",
              "Сначала обновите или явно отключите несовместимые модули: " + incompatible);
}

}  // namespace

Result<void> CoreUpdateService::validate_candidate(const CoreReleaseDescriptor& candidate,
                                                   const Capabilities& running,
                                                   const Snapshot& snapshot) {
  // Also settles that the candidate's version and target equal those in its capabilities, so the
  // comparison below holds for the capabilities given to check_modules as well.
  VORLANE_TRY(validate_descriptor(candidate));
  // Strictly newer: the same version fails like an older one.
  if (!(candidate.version > running.core_version) || candidate.target != running.target) {
    return fail("core_version_mismatch", kNotNewer);
  }
  if (!candidate.updater) return fail("core_updater_missing", "Нет metadata штатного updater");
  if (!opens_profile(candidate.schemas)) {
    return fail("core_schema_incompatible", "Кандидат не поддерживает текущую схему профиля");
  }
  return check_modules(candidate, snapshot);
}

Result<CoreUpdatePlan> CoreUpdateService::plan(const CoreReleaseDescriptor& candidate,
                                               const CoreReleaseDescriptor& installed,
                                               const Capabilities& running,
                                               const Snapshot& snapshot, std::uint64_t active_jobs,
                                               std::uint64_t free_bytes) {
  VORLANE_TRY(validate_candidate(candidate, running, snapshot));
  VORLANE_TRY(validate_descriptor(installed));
  // installed supplies the previous build id, version and size, so it must describe the Core that
  // is running now.
  if (installed.version != running.core_version || installed.target != running.target) {
    return fail("core_version_mismatch",
                "Предыдущий артефакт должен соответствовать установленному Core");
  }
  if (active_jobs > 0) {
    return fail("core_jobs_active", "Дождитесь завершения задач перед обновлением Core");
  }
  const auto next = candidate.artifact.bytes;
  // Twice the new artifact plus the installed one: with 100 and 90 bytes, 290 are required and
  // exactly 290 free suffice. A plain sum that wrapped round would come out small and let the
  // check pass.
  const auto required = vorlane_model::numeric::saturating_add(
      vorlane_model::numeric::saturating_add(next, next), installed.artifact.bytes);
  if (free_bytes < required) {
    return fail("core_space_insufficient",
                "Недостаточно места для Core и проверенного recovery cache");
  }
  // The values go in by position, and the two build ids or the two versions could be swapped
  // without a compile error. The last one is the size of a single download, not the space required
  // above.
  return CoreUpdatePlan{installed.build_id,
                        candidate.build_id,
                        installed.version.text(),
                        candidate.version.text(),
                        snapshot.revision,
                        snapshot.active,
                        next};
}

}  // namespace vorlane_desktop::core_updates
