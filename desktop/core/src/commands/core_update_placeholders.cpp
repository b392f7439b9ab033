#include <string>

#include "placeholder_body.hpp"
#include "vorlane_desktop/core_update_commands/cancel_update.hpp"
#include "vorlane_desktop/core_update_commands/check_update.hpp"
#include "vorlane_desktop/core_update_commands/confirm_health.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/core_update_commands/install_online.hpp"
#include "vorlane_desktop/core_update_commands/restart_core.hpp"
#include "vorlane_desktop/core_update_commands/update_status.hpp"
#include "vorlane_desktop/service/no_data.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_desktop::commands::detail {

namespace {

using core_update_commands::ValidationCorePaths;
using service::NoData;
using vorlane_model::error::Result;

// The runtime exists in every build with module trust, but the update
// steps over it are not part of this build yet: they answer as a build
// without update trust does.
dispatch::CommandAnswer needs_runtime(dispatch::CommandContext&) {
  return failure(vorlane_model::error::AppError(
      "core_updater_unconfigured", "В этой сборке не настроены ключи доверия обновлений Core"));
}

constexpr const char* kHooksDisabled = "Недоступно в обычной сборке";

}  // namespace

void add_core_update_placeholders(dispatch::BodyTable& bodies) {
  bodies.add("confirm_core_health", core_update_commands::confirm_core_health);
  bodies.add("core_update_status", core_update_commands::core_update_status);
  bodies.add("restart_core", core_update_commands::restart_core);
  bodies.add("validation_core_files",
             placeholder<ValidationCorePaths>(validation_disabled(kHooksDisabled)));
  bodies.add("validation_core_plan",
             placeholder<ValidationCorePaths>(validation_disabled(kHooksDisabled)));
  bodies.add("cancel_core_update", core_update_commands::cancel_core_update);
  bodies.add("check_core_update", core_update_commands::check_core_update);
  bodies.add("plan_core_update", placeholder<NoData>(needs_runtime));
  for (const char* name : {"install_core_update", "prepare_core_update"}) {
    bodies.add(name, placeholder<std::string>(needs_runtime));
  }
  bodies.add("install_online_core_update", core_update_commands::install_online_core_update);
}

}  // namespace vorlane_desktop::commands::detail
