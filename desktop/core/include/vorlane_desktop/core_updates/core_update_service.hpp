#pragma once

#include <cstdint>

#include "vorlane_desktop/core_updates/core_release_descriptor.hpp"
#include "vorlane_desktop/core_updates/core_update_plan.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"
#include "vorlane_modules/registry/registry_records.hpp"

namespace vorlane_desktop::core_updates {

// The profile schema version this build writes; a candidate must open it.
inline constexpr std::uint32_t kProfileSchema = 2;

// The two rules that decide whether a verified release may replace the
// running build. Pure: no file, no lock, no state.
struct CoreUpdateService {
  using Capabilities = vorlane_module_contracts::compatibility::CoreCapabilities;
  using Snapshot = vorlane_modules::registry::RegistrySnapshot;

  // The first failure of, in order:
  //   validate_descriptor's errors
  //   core_version_mismatch "Кандидат должен быть более новой версией Core для той же
  //                         платформы" (not newer, another target)
  //   core_updater_missing "Нет metadata штатного updater"
  //   core_schema_incompatible "Кандидат не поддерживает текущую схему профиля"
  //   core_module_missing "Активная версия модуля отсутствует в registry" (at once)
  //   core_modules_incompatible "Сначала обновите или явно отключите несовместимые
  //                             модули: " and the ids, joined by ", " in id order
  [[nodiscard]] static vorlane_model::error::Result<void> validate_candidate(
      const CoreReleaseDescriptor& candidate, const Capabilities& running,
      const Snapshot& snapshot);

  // validate_candidate, then the installed descriptor (validate_descriptor;
  // core_version_mismatch "Предыдущий артефакт должен соответствовать
  // установленному Core" unless it describes the running build), then
  // core_jobs_active "Дождитесь завершения задач перед обновлением Core" for
  // any active job and core_space_insufficient "Недостаточно места для Core
  // и проверенного recovery cache" below 2 × next + previous artefact bytes
  // (saturating).
  [[nodiscard]] static vorlane_model::error::Result<CoreUpdatePlan> plan(
      const CoreReleaseDescriptor& candidate, const CoreReleaseDescriptor& installed,
      const Capabilities& running, const Snapshot& snapshot, std::uint64_t active_jobs,
      std::uint64_t free_bytes);
};

}  // namespace vorlane_desktop::core_updates
