/*
 * Defines the updater's status for a Core that has no update runtime, and writes a CoreStatus as
 * JSON through one table of fields.
 */
#include "vorlane_desktop/core_update_runtime/core_status.hpp"

#include "vorlane_desktop/config/app_config.hpp"
#include "vorlane_desktop/core_update_runtime/build_identity.hpp"
#include "vorlane_model/json/field_table.hpp"

namespace vorlane_desktop::core_update_runtime {

namespace {

using vorlane_model::json::field;

// A new CoreStatus member reaches the JSON only when it is added to this table.
constexpr auto kCoreStatus = vorlane_model::json::record_fields(
    "CoreStatus", field("version", &CoreStatus::version), field("build_id", &CoreStatus::build_id),
    field("configured", &CoreStatus::configured), field("online", &CoreStatus::online),
    field("recovery", &CoreStatus::recovery));

}  // namespace

CoreStatus unconfigured_status() {
  // Version and build id come from the build itself, so they are known without a runtime;
  // configured and online are false and recovery is null.
  return CoreStatus{std::string(config::kVersion), this_build_id(), false, false, nullptr};
}

}  // namespace vorlane_desktop::core_update_runtime

namespace vorlane_model::json {

void Codec<vorlane_desktop::core_update_runtime::CoreStatus>::write(
    JsonWriter& out, const vorlane_desktop::core_update_runtime::CoreStatus& value) {
  vorlane_desktop::core_update_runtime::kCoreStatus.write(out, value);
}

}  // namespace vorlane_model::json
