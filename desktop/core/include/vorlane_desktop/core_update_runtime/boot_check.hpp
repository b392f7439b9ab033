#pragma once

#include <filesystem>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"

namespace vorlane_modules::installer {
class ModuleManager;
}

namespace vorlane_desktop::core_update_runtime {

// The start-up's look at the receipt, before the profile is opened: is this
// the build an open update planned to start, or the one it came from?
//   no receipt, or a final one: nothing happens
//   the plan's next build: its signed descriptor verified again, its build
//     id and capabilities the running ones; on the way into "booting" the
//     active module set must also be the plan's, and the receipt becomes
//     "booting". A receipt already "booting" is only verified again: a
//     start never confirmed (a reader that failed to open sends the user to
//     the module settings) followed by a module change must not stop every
//     later start.
//   the previous build: its signed descriptor verified again, and the
//     receipt becomes "interrupted_or_rolled_back"
// Refusals, each leaving the receipt as it was and stopping the start-up:
//   core_boot_build_mismatch "Build не совпадает с подписанным descriptor"
//   core_boot_health_failed "Build/API или набор модулей не соответствует подготовленному Core"
//   core_boot_build_mismatch "Этот build не соответствует подготовленному обновлению.
//     Используйте RECOVERY.txt." (neither build)
// besides the errors of reading the receipt, of the trust chain, of the
// registry snapshot and of the write.
[[nodiscard]] vorlane_model::error::Result<void> check_pending_boot(
    const std::filesystem::path& recovery_folder,
    const vorlane_modules::installer::ModuleManager& manager,
    const vorlane_module_contracts::compatibility::CoreCapabilities& running,
    std::string_view build_id);

// The health confirmation of the new build, once its page came up: a
// "booting" receipt becomes "healthy"; any other, or none, stays as it is.
[[nodiscard]] vorlane_model::error::Result<void> finish_pending_boot(
    const std::filesystem::path& recovery_folder);

}  // namespace vorlane_desktop::core_update_runtime
