#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"

namespace vorlane_desktop::module_service {

// The host-API methods are not served yet: every call is refused as an
// unknown method would be.
vorlane_model::error::Result<vorlane_model::json::Value> ModuleUiService::call_sync(
    const std::string& session, const std::string& call_id, const std::string& method,
    const vorlane_model::json::Value& args) {
  (void)session;
  (void)call_id;
  (void)method;
  (void)args;
  return std::unexpected(bad("module_permission_denied"));
}

}  // namespace vorlane_desktop::module_service
