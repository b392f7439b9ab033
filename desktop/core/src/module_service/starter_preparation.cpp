#include "vorlane_desktop/module_service/module_ui_service.hpp"

namespace vorlane_desktop::module_service {

// No starter step yet: a fresh installation stays without starter modules.
vorlane_model::error::Result<void> ModuleUiService::prepare_starter() {
  return {};
}

}  // namespace vorlane_desktop::module_service
