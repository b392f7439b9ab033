#pragma once

#include "vorlane_desktop/dispatch/body_table.hpp"

namespace vorlane_desktop::module_operation_commands {

// The eleven module management commands over the module operations service
// of `ModuleControlState` (looked up in the shared state; a missing state
// counts as empty): list_modules, plan_module_update, start_module_operation,
// disable_module, rollback_modules, get_module_operation,
// cancel_module_operation, check_module_updates, rollback_module_activation,
// remove_module and the testing hook validation_module_package, which stays
// off. Each decodes its request and tests the version before it looks for
// the service.
void add_operation_commands(dispatch::BodyTable& bodies);

}  // namespace vorlane_desktop::module_operation_commands
