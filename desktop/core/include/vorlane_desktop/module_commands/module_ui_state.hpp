#pragma once

#include <memory>

#include "vorlane_desktop/service_slot/service_slot.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::module_service {
// The module UI host (vorlane_desktop/module_service/module_ui_service.hpp).
class ModuleUiService;
}  // namespace vorlane_desktop::module_service

namespace vorlane_desktop::module_commands {

// The shared state through which the module panel commands reach the module
// UI host. Empty without module services, and emptied once for good when a
// Core update closes the profile.
struct ModuleUiState {
  service_slot::ServiceSlot<std::shared_ptr<module_service::ModuleUiService>> slot;
};

// The UI host, or module_runtime_unconfigured "Для модулей не настроено
// доверие сборки" while the slot is empty.
[[nodiscard]] vorlane_model::error::Result<std::shared_ptr<module_service::ModuleUiService>> ui(
    const ModuleUiState& state);

}  // namespace vorlane_desktop::module_commands
