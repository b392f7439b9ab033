#include "vorlane_desktop/export_jobs/export_work.hpp"

#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"

namespace vorlane_desktop::module_service {

// Exports from panels are not served yet.
vorlane_model::error::Result<std::unique_ptr<export_jobs::ExportWork>> ModuleUiService::export_work(
    const std::shared_ptr<UiSession>& session, const ExportRequest& request,
    const std::filesystem::path& destination) {
  (void)session;
  (void)request;
  (void)destination;
  return std::unexpected(bad("capability_unavailable"));
}

std::filesystem::path ModuleUiService::export_destination(const UiSession& session) const {
  (void)session;
  return desktop_->host().working_directory();
}

}  // namespace vorlane_desktop::module_service
