#include "vorlane_desktop/module_service/host_arguments.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"

namespace vorlane_desktop::module_service {

ModuleUiService::Result<vorlane_model::json::Value> ModuleUiService::clipboard_candidate(
    const std::shared_ptr<UiSession>& session) {
  (void)session;
  return reply();
}

}  // namespace vorlane_desktop::module_service
