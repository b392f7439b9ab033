#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "host_call.hpp"
#include "vorlane_desktop/import_sources/download_progress.hpp"
#include "vorlane_desktop/module_service/import_formats.hpp"
#include "vorlane_host/host/host.hpp"
#include "vorlane_model/api/api_version.hpp"
#include "vorlane_model/jobs/import_request.hpp"

// The host methods of imports: a panel imports only the sources it
// selected itself, through the importer chosen for them.
namespace vorlane_desktop::module_service::detail {

namespace {

using vorlane_module_contracts::manifest::ImportBinding;
using vorlane_module_contracts::manifest::ModuleId;

// The importer recorded for a selection of this session.
Result<ModuleId> selected_importer(HostCall& call, const std::string& selection_id) {
  std::lock_guard lock(call.session->data_mutex);
  const auto& sources = call.session->data.sources;
  const auto found = sources.find(selection_id);
  if (found == sources.end()) return std::unexpected(bad("module_selection_invalid"));
  return found->second;
}

// True when the session had registered the selection.
bool drop_selection(HostCall& call, const std::string& selection_id) {
  std::lock_guard lock(call.session->data_mutex);
  return call.session->data.sources.erase(selection_id) > 0;
}

Result<Json> start_import(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto request, request_as<vorlane_model::jobs::ImportRequest>(call.args));
  VORLANE_TRY(vorlane_model::api::require_api_version(request.api_version));
  const std::string selection_id = request.source_selection_id;
  VORLANE_ASSIGN_OR_RETURN(auto importer, selected_importer(call, selection_id));
  // A binding that cannot be made keeps the selection, so the panel may
  // try again once the importer is back.
  VORLANE_ASSIGN_OR_RETURN(auto binding, current_import_binding(*call.host.manager(), importer));
  auto job = call.engine().start_import_with_binding(std::move(request), ImportBinding{binding});
  (void)drop_selection(call, selection_id);
  // The engine keeps a registered selection until an import takes it; after
  // a failed start the panel selects its sources again.
  if (!job) {
    call.engine().forget_source(selection_id);
    return std::unexpected(std::move(job).error());
  }
  return reply(*job);
}

Result<Json> discard_import_source(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto selection_id, data<std::optional<std::string>>(call.args));
  if (!selection_id) {
    // Dropped outside the lock: dropping a pending source removes what was
    // staged for it.
    std::shared_ptr<import_sources::PendingSource> pending;
    {
      std::lock_guard lock(call.session->pending_source_mutex);
      pending = std::move(call.session->pending_source);
    }
    return reply();
  }
  // Only this session's own selections: another panel's id is ignored.
  if (drop_selection(call, *selection_id)) call.engine().forget_source(*selection_id);
  return reply();
}

Result<Json> source_download(HostCall& call) {
  std::optional<import_sources::DownloadProgress> progress;
  {
    std::lock_guard lock(call.session->download_progress_mutex);
    progress = call.session->download_progress;
  }
  return reply(progress);
}

Result<Json> clipboard_import_candidate(HostCall& call) {
  VORLANE_TRY(data<service::NoData>(call.args));
  return call.host.clipboard_candidate(call.session);
}

constexpr BranchEntry kBranches[] = {
    {"start_import", start_import},
    {"discard_import_source", discard_import_source},
    {"source_download", source_download},
    {"clipboard_import_candidate", clipboard_import_candidate},
};

}  // namespace

std::span<const BranchEntry> import_branches() {
  return kBranches;
}

}  // namespace vorlane_desktop::module_service::detail
