/*
 * Fills the dispatch table with the Core update commands. Nine names go straight to bodies in
 * `core_update_commands`; the two validation names get a placeholder built around
 * `validation_disabled` instead. The work is registration alone, so nothing is checked, downloaded
 * or restarted until a command is dispatched.
 */
#include "placeholder_body.hpp"
#include "vorlane_desktop/core_update_commands/cancel_update.hpp"
#include "vorlane_desktop/core_update_commands/check_update.hpp"
#include "vorlane_desktop/core_update_commands/confirm_health.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/core_update_commands/install_online.hpp"
#include "vorlane_desktop/core_update_commands/restart_core.hpp"
#include "vorlane_desktop/core_update_commands/reviewed_update.hpp"
#include "vorlane_desktop/core_update_commands/update_status.hpp"

namespace vorlane_desktop::commands::detail {

namespace {

using core_update_commands::ValidationCorePaths;

// Shared by both validation commands, so an edit here changes the text of the two together.
constexpr const char* kHooksDisabled = "Недоступно в обычной сборке";

}  // namespace

void add_core_update_placeholders(dispatch::BodyTable& bodies) {
  bodies.add("confirm_core_health", core_update_commands::confirm_core_health);
  bodies.add("core_update_status", core_update_commands::core_update_status);
  bodies.add("restart_core", core_update_commands::restart_core);
  // These two differ only in name: same `ValidationCorePaths` type, same `validation_disabled`
  // argument. Each call builds its own placeholder, so one can be replaced by a real body without
  // touching the other.
  bodies.add("validation_core_files",
             placeholder<ValidationCorePaths>(validation_disabled(kHooksDisabled)));
  bodies.add("validation_core_plan",
             placeholder<ValidationCorePaths>(validation_disabled(kHooksDisabled)));
  bodies.add("cancel_core_update", core_update_commands::cancel_core_update);
  bodies.add("check_core_update", core_update_commands::check_core_update);
  bodies.add("plan_core_update", core_update_commands::plan_core_update);
  bodies.add("prepare_core_update", core_update_commands::prepare_core_update);
  bodies.add("install_core_update", core_update_commands::install_core_update);
  bodies.add("install_online_core_update", core_update_commands::install_online_core_update);
}

}  // namespace vorlane_desktop::commands::detail
