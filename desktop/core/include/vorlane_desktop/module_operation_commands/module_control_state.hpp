#pragma once

#include <memory>

#include "vorlane_desktop/service_slot/service_slot.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::module_operations {
// The module operations service (module_operations/module_operations.hpp).
class ModuleOperations;
}  // namespace vorlane_desktop::module_operations

namespace vorlane_desktop::module_operation_commands {

// The shared state through which the module management commands reach the
// module operations service; empty without module services or once a Core
// update has closed the profile.
struct ModuleControlState {
  service_slot::ServiceSlot<std::shared_ptr<module_operations::ModuleOperations>> slot;
};

// The service, or module_runtime_unconfigured "В этой сборке не настроен
// публичный корень доверия модулей" while the slot is empty.
[[nodiscard]] vorlane_model::error::Result<std::shared_ptr<module_operations::ModuleOperations>>
operations(const ModuleControlState& state);

}  // namespace vorlane_desktop::module_operation_commands
