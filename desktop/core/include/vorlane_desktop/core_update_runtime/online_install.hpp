#pragma once

#include <memory>
#include <optional>

#include "vorlane_desktop/app/shared_state.hpp"
#include "vorlane_desktop/core_update_runtime/core_update_runtime.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/semver/version.hpp"

namespace vorlane_desktop::core_update_runtime {

// Installs the channel's newest release straight away, when it is exactly
// `requested`, keeping no recovery material. Under the step lock:
//  - the channel, without an overall limit: nothing newer is no version,
//    another version than `requested` is that version, nothing installed;
//  - no module operation, no prepared update (core_update_prepared "Сначала
//    отмените подготовленное обновление"), no unfinished job
//    (core_jobs_active "Дождитесь завершения задач перед обновлением
//    Основы"), a layout to install into, and twice the artefact free
//    (saturating) on the file systems of the recovery folder and of the
//    layout (core_space_insufficient "Недостаточно места для обновления
//    Основы");
//  - the updater for the release and the verified artefact in a temporary
//    file; all network work happens before anything is paused;
//  - the module pause, then the engine's writes paused, after the release
//    was verified and accepted again;
//  - the profile closed, the artefact installed into the layout, the
//    artefact's file gone, the profile's locks given back: `installed`, and
//    the caller restarts; a clean-up after the switch that failed is only
//    `left_behind`, since the restart starts the new build all the same.
//    A failed install is core_install_failed "Не
//    удалось установить обновление Основы. Перезапустите Vorlane и
//    повторите попытку.".
// On every failure the pauses go in reverse order (writes resume while the
// engine still exists).
struct OnlineOutcome {
  bool installed = false;
  // Not installed: the channel's newest version when it is not `requested`,
  // none when the channel has nothing newer.
  std::optional<vorlane_module_contracts::semver::Version> offered;
  // Installed, but a clean-up after the switch failed (the next
  // installation removes what it left).
  std::optional<vorlane_model::error::AppError> left_behind;
};
[[nodiscard]] asio::awaitable<vorlane_model::error::Result<OnlineOutcome>> install_online(
    app::SharedState& state, runtime::AsyncRuntime& async,
    std::shared_ptr<const CoreUpdateRuntime> core,
    vorlane_module_contracts::semver::Version requested);

}  // namespace vorlane_desktop::core_update_runtime
