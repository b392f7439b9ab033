// The plans the page asks for before it changes the active set.
#include "operation_tables.hpp"
#include "vorlane_desktop/module_operations/module_operations.hpp"

namespace vorlane_desktop::module_operations {

vorlane_model::error::Result<PlanReview> ModuleOperations::plan_version(
    const UpdateRequest& /*request*/, bool /*rollback*/) {
  return std::unexpected(operations_error("internal_error", "not yet"));
}

vorlane_model::error::Result<PlanReview> ModuleOperations::plan_refresh(
    const ModuleId& /*module_id*/, const Version& /*version*/) {
  return std::unexpected(operations_error("internal_error", "not yet"));
}

}  // namespace vorlane_desktop::module_operations
