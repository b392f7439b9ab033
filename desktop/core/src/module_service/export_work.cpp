#include "vorlane_desktop/export_jobs/export_work.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "vorlane_desktop/export_jobs/export_tasks.hpp"
#include "vorlane_desktop/module_service/export_folder.hpp"
#include "vorlane_desktop/module_service/export_request.hpp"
#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/import_formats.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/service/desktop_service.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::module_service {

namespace {

using export_jobs::ExportFormat;
using export_jobs::ExportTarget;
using export_jobs::ExportWork;
using vorlane_model::error::Result;
using WorkResult = Result<std::unique_ptr<ExportWork>>;

// What a converter export reads its sources with and writes them as: DSL
// sources become MDX through the export module, MDX sources become DSL.
struct Conversion {
  std::string_view capability;
  ExportFormat output;
};

Conversion conversion_of(ExportRequest::Source source) {
  if (source == ExportRequest::Source::dsl) return {kImportDslCapability, ExportFormat::mdx};
  return {kImportMdxCapability, ExportFormat::dsl};
}

WorkResult library_work(vorlane_host::Host& engine, const export_jobs::ExporterBinder& binder,
                        const export_jobs::InstalledExport& request,
                        const std::filesystem::path& destination) {
  VORLANE_ASSIGN_OR_RETURN(auto target, ExportTarget::bind(request.target, binder));
  VORLANE_ASSIGN_OR_RETURN(
      auto task, export_jobs::InstalledTask::make(engine, std::move(target), request, destination));
  return WorkResult(std::move(task));
}

}  // namespace

// A converter export takes the selection out of the session under its data
// lock, so the same selection can start one export only; every failure
// before the engine took it leaves it in place.
WorkResult ModuleUiService::export_work(const std::shared_ptr<UiSession>& session,
                                        const ExportRequest& request,
                                        const std::filesystem::path& destination) {
  if (request.source == ExportRequest::Source::library) {
    return library_work(desktop_->host(), exporter_binder_,
                        std::get<export_jobs::InstalledExport>(request.fields), destination);
  }
  const auto conversion = conversion_of(request.source);
  const auto& files = std::get<FileExport>(request.fields);
  VORLANE_ASSIGN_OR_RETURN(auto target, ExportTarget::bind(conversion.output, exporter_binder_));
  std::lock_guard lock(session->data_mutex);
  if (session->closed.load(std::memory_order_acquire))
    return std::unexpected(bad("module_session_closed"));
  auto selection = session->data.sources.find(files.selection_id);
  if (selection == session->data.sources.end())
    return std::unexpected(bad("module_selection_invalid"));
  VORLANE_ASSIGN_OR_RETURN(
      auto importer, current_import_binding(*manager_, selection->second, conversion.capability));
  VORLANE_ASSIGN_OR_RETURN(auto lease, manager_->acquire(importer.module_ref));
  auto& engine = desktop_->host();
  VORLANE_ASSIGN_OR_RETURN(auto activity, engine.begin_export());
  VORLANE_ASSIGN_OR_RETURN(
      auto source,
      engine.direct_export_source(files.selection_id, {std::move(importer)}, files.encoding));
  // The engine owns the selection now; closing the session no longer
  // forgets it.
  session->data.sources.erase(selection);
  return WorkResult(std::make_unique<export_jobs::DirectTask>(
      std::move(source), destination, std::move(lease), files.name, std::move(activity),
      std::move(target)));
}

std::filesystem::path ModuleUiService::export_destination(const UiSession& session) const {
  std::optional<std::filesystem::path> chosen;
  {
    // Only the lock is changed here, never the record.
    std::lock_guard lock(session.data_mutex);
    chosen = session.data.export_folder;
  }
  return export_destination_of(chosen, export_folder_file_, desktop_->host().working_directory());
}

}  // namespace vorlane_desktop::module_service
