#include "vorlane_desktop/core_update_commands/core_update_state.hpp"

#include "vorlane_model/json/field_table.hpp"

namespace vorlane_model::json {

namespace {

using vorlane_desktop::core_update_commands::ValidationCorePaths;

constexpr auto kValidationCorePaths =
    record_fields("ValidationCorePaths", field("candidate", &ValidationCorePaths::candidate),
                  field("previous", &ValidationCorePaths::previous));

}  // namespace

JsonResult<ValidationCorePaths> Codec<ValidationCorePaths>::read(const Node& node) {
  return kValidationCorePaths.read(node);
}

}  // namespace vorlane_model::json
