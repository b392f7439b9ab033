/*
 * Finds the Core updater's runtime in the shared state for the update commands, and reads the
 * validation paths from JSON.
 */
#include "vorlane_desktop/core_update_commands/core_update_state.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_desktop::core_update_commands {

vorlane_model::error::Result<std::shared_ptr<core_update_runtime::CoreUpdateRuntime>> runtime_of(
    const app::SharedState& state) {
  auto found = state.find<CoreUpdateState>();
  // A missing state and a state with a null runtime give the same error, so a successful Result
  // never holds a null pointer.
  if (!found || !found->runtime) {
    return vorlane_model::error::fail("core_updater_unconfigured",
                                      "В этой сборке не настроены ключи доверия обновлений Core");
  }
  return found->runtime;
}

}  // namespace vorlane_desktop::core_update_commands

namespace vorlane_model::json {

namespace {

using vorlane_desktop::core_update_commands::ValidationCorePaths;

// The strings are the JSON keys; the helpers need no qualification because this stands inside
// vorlane_model::json.
constexpr auto kValidationCorePaths =
    record_fields("ValidationCorePaths", field("candidate", &ValidationCorePaths::candidate),
                  field("previous", &ValidationCorePaths::previous));

}  // namespace

JsonResult<ValidationCorePaths> Codec<ValidationCorePaths>::read(const Node& node) {
  return kValidationCorePaths.read(node);
}

}  // namespace vorlane_model::json
