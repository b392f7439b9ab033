// The paged module list of the module manager screen.
#include "operation_tables.hpp"
#include "vorlane_desktop/module_operations/module_operations.hpp"

namespace vorlane_desktop::module_operations {

vorlane_model::error::Result<ModulePage> ModuleOperations::list(
    const ModulePageRequest& /*request*/) const {
  return std::unexpected(operations_error("internal_error", "not yet"));
}

}  // namespace vorlane_desktop::module_operations
