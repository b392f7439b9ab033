#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "host_call.hpp"
#include "vorlane_desktop/export_jobs/export_jobs.hpp"
#include "vorlane_desktop/module_service/export_request.hpp"
#include "vorlane_desktop/module_service/host_replies.hpp"
#include "vorlane_host/host/host.hpp"

// The host methods of exports: the runner's jobs started, retried, watched
// and cancelled on behalf of a panel, and what the panel may export.
namespace vorlane_desktop::module_service::detail {

namespace {

using export_jobs::ExportSnapshot;

Result<Json> start_export(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto request, data<ExportRequest>(call.args));
  const auto folder = call.host.export_destination(*call.session);
  // The runner builds the work under its own lock, so a second start
  // meets export_busy before anything of the first is touched.
  auto builder = [&](export_jobs::State&) {
    return call.host.export_work(call.session, request, folder);
  };
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, call.host.exports()->submit(builder));
  return reply(snapshot);
}

Result<Json> retry_export(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto name, data<std::optional<std::string>>(call.args));
  auto folder = call.host.export_destination(*call.session);
  auto begin_export = [&call] { return call.engine().begin_export(); };
  auto builder = export_jobs::retry_builder(call.host.exporter_binder(), begin_export,
                                            std::move(folder), std::move(name));
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, call.host.exports()->submit(builder));
  return reply(snapshot);
}

Result<Json> export_status(HostCall& call) {
  return reply(call.host.exports()->snapshot());
}

Result<Json> cancel_export(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto id, data<std::string>(call.args));
  VORLANE_TRY(call.host.exports()->cancel(id));
  return reply();
}

Result<Json> export_capabilities(HostCall& call) {
  VORLANE_ASSIGN_OR_RETURN(auto snapshot, call.host.manager()->snapshot());
  const auto folder = call.host.export_destination(*call.session);
  return reply(export_capabilities_data(snapshot, folder.string()));
}

constexpr BranchEntry kBranches[] = {
    {"start_export", start_export},
    {"retry_export", retry_export},
    {"export_status", export_status},
    {"cancel_export", cancel_export},
    {"export_capabilities", export_capabilities},
};

}  // namespace

std::span<const BranchEntry> export_branches() {
  return kBranches;
}

}  // namespace vorlane_desktop::module_service::detail
