#pragma once

#include <filesystem>
#include <optional>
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
// besides the errors of the trust chain, of the registry snapshot and of
// the write.
// A receipt that cannot be read (past 16 MiB, not a receipt, an I/O
// failure) must not stop every start until someone deletes it: it is moved
// aside to a fresh name `active.unreadable-XXXXXX` in the same folder, the
// folder flushed, and the answer names it and why, for the start-up to
// report; the start goes on with the installed build and no receipt. Only
// a failure of that move stops the start.
struct SetAsideReceipt {
  std::filesystem::path moved_to;
  vorlane_model::error::AppError reason;  // the read's failure
};
inline constexpr std::string_view kSetAsidePrefix = "active.unreadable-";
[[nodiscard]] vorlane_model::error::Result<std::optional<SetAsideReceipt>> check_pending_boot(
    const std::filesystem::path& recovery_folder,
    const vorlane_modules::installer::ModuleManager& manager,
    const vorlane_module_contracts::compatibility::CoreCapabilities& running,
    std::string_view build_id);

// The health confirmation of the new build, once its page came up: a
// "booting" receipt becomes "healthy"; any other, or none, stays as it is.
[[nodiscard]] vorlane_model::error::Result<void> finish_pending_boot(
    const std::filesystem::path& recovery_folder);

}  // namespace vorlane_desktop::core_update_runtime
