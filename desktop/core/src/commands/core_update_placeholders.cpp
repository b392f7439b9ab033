#include <string>

#include "placeholder_body.hpp"
#include "vorlane_desktop/config/app_config.hpp"
#include "vorlane_desktop/config/build_settings.hpp"
#include "vorlane_desktop/core_update_commands/cancel_update.hpp"
#include "vorlane_desktop/core_update_commands/confirm_health.hpp"
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"
#include "vorlane_desktop/core_update_runtime/build_identity.hpp"
#include "vorlane_desktop/dispatch/dispatcher.hpp"
#include "vorlane_desktop/service/no_data.hpp"
#include "vorlane_model/json/field_table.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/semver/version_codec.hpp"

namespace vorlane_desktop::commands::detail {

namespace {

using core_update_commands::CoreUpdateState;
using core_update_commands::ValidationCorePaths;
using service::NoData;
using vorlane_model::error::Result;

// What the Core update panel reads to know whether updates are set up.
struct CoreStatus {
  std::string version;
  std::string build_id;
  bool configured = false;
  bool online = false;
  vorlane_model::json::Value recovery;  // always null in this build
};

constexpr auto kCoreStatus = vorlane_model::json::record_fields(
    "CoreStatus", vorlane_model::json::field("version", &CoreStatus::version),
    vorlane_model::json::field("build_id", &CoreStatus::build_id),
    vorlane_model::json::field("configured", &CoreStatus::configured),
    vorlane_model::json::field("online", &CoreStatus::online),
    vorlane_model::json::field("recovery", &CoreStatus::recovery));

}  // namespace

}  // namespace vorlane_desktop::commands::detail

namespace vorlane_model::json {

template <>
struct Codec<vorlane_desktop::commands::detail::CoreStatus> {
  static void write(JsonWriter& out, const vorlane_desktop::commands::detail::CoreStatus& value) {
    vorlane_desktop::commands::detail::kCoreStatus.write(out, value);
  }
};

namespace {

constexpr auto kValidationCorePaths = record_fields(
    "ValidationCorePaths",
    field("candidate", &vorlane_desktop::core_update_commands::ValidationCorePaths::candidate),
    field("previous", &vorlane_desktop::core_update_commands::ValidationCorePaths::previous));

}  // namespace

JsonResult<vorlane_desktop::core_update_commands::ValidationCorePaths>
Codec<vorlane_desktop::core_update_commands::ValidationCorePaths>::read(const Node& node) {
  return kValidationCorePaths.read(node);
}

}  // namespace vorlane_model::json

namespace vorlane_desktop::commands::detail {

namespace {

// The runtime exists in every build with module trust, but the update
// steps over it are not part of this build yet: they answer as a build
// without update trust does, and the status says so.
dispatch::CommandAnswer needs_runtime(dispatch::CommandContext&) {
  return failure(vorlane_model::error::AppError(
      "core_updater_unconfigured", "В этой сборке не настроены ключи доверия обновлений Core"));
}

dispatch::CommandAnswer status(dispatch::CommandContext&) {
  return reply(Result<CoreStatus>(CoreStatus{
      std::string(config::kVersion), core_update_runtime::this_build_id(), false, false, nullptr}));
}

// The process starts again, so the page never reads this answer.
dispatch::CommandAnswer restart(dispatch::CommandContext& context) {
  context.framework.request_restart();
  return reply(Result<void>());
}

constexpr const char* kHooksDisabled = "Недоступно в обычной сборке";

}  // namespace

void add_core_update_placeholders(dispatch::BodyTable& bodies) {
  bodies.add("confirm_core_health", core_update_commands::confirm_core_health);
  bodies.add("core_update_status", placeholder<NoData>(status));
  bodies.add("restart_core", placeholder<NoData>(restart));
  bodies.add("validation_core_files",
             placeholder<ValidationCorePaths>(validation_disabled(kHooksDisabled)));
  bodies.add("validation_core_plan",
             placeholder<ValidationCorePaths>(validation_disabled(kHooksDisabled)));
  bodies.add("cancel_core_update", core_update_commands::cancel_core_update);
  for (const char* name : {"plan_core_update", "check_core_update"}) {
    bodies.add(name, placeholder<NoData>(needs_runtime));
  }
  for (const char* name : {"install_core_update", "prepare_core_update"}) {
    bodies.add(name, placeholder<std::string>(needs_runtime));
  }
  bodies.add("install_online_core_update",
             placeholder<vorlane_module_contracts::semver::Version>(needs_runtime));
}

}  // namespace vorlane_desktop::commands::detail
