#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "panel_frame.hpp"
#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/module_commands/panel_commands.hpp"
#include "vorlane_desktop/module_commands/panel_requests.hpp"
#include "vorlane_desktop/module_service/call_frame.hpp"
#include "vorlane_desktop/module_service/export_folder_dialog.hpp"
#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/serve_call.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/shell/process_spawner.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_desktop::module_commands {

namespace {

using dispatch::CommandAnswer;
using module_service::bad;
using module_service::ModuleUiService;
using vorlane_model::error::Result;
using Json = vorlane_model::json::Value;

constexpr std::string_view kChooseExportFolder = "choose_export_folder";
constexpr std::string_view kSelectImportSources = "select_import_sources";
constexpr std::string_view kPrepareImportSource = "prepare_import_source";

// The staging methods' own admission: the source dialog admits a leading
// zero and names every breach module_frame_too_large; the preparation does
// not.
Result<void> admit_staging(const UiCall& call) {
  const bool dialog = call.method == kSelectImportSources;
  if (!module_service::valid_call_id(call.call_id, dialog) ||
      module_service::compact_size(call.args) > module_service::kMaxFrameBytes)
    return std::unexpected(bad(dialog ? "module_frame_too_large" : "module_frame_invalid"));
  return {};
}

// Sources cannot be staged yet, so a preparation always finds nothing
// pending; the checks before it hold already.
Result<Json> refuse_staging(ModuleUiService& host, const UiCall& call) {
  VORLANE_TRY(admit_staging(call));
  VORLANE_ASSIGN_OR_RETURN(auto session, host.authorize(call.session, call.method));
  auto permit = session->preparation_gate.try_acquire();
  if (!permit) return std::unexpected(bad("source_preparation_busy"));
  return std::unexpected(bad("source_selection_expired"));
}

// Every method's work, dialogs included, blocks: the dialogs wait for the
// user on a pool thread while the main thread shows them.
Result<Json> run_blocking(ModuleUiService& host, const UiCall& call, app::Framework& framework,
                          shell::ProcessSpawner& spawner) {
  if (call.method == kChooseExportFolder)
    return module_service::choose_export_folder(host, framework, call.session, call.call_id);
  if (call.method == kSelectImportSources || call.method == kPrepareImportSource)
    return refuse_staging(host, call);
  return module_service::serve_call(host, call.session, call.call_id, call.method, call.args,
                                    spawner);
}

shell::ProcessSpawner& spawner_of(const dispatch::CommandContext& context) {
  auto registered = context.state.find<shell::ProcessSpawner>();
  return registered ? *registered : shell::system_spawner();
}

asio::awaitable<CommandAnswer> module_call(dispatch::CommandContext& context,
                                           dispatch::CommandCall call) {
  auto request = commands::open_request<UiCall>(call);
  if (!request) co_return std::move(request).error();
  auto host = detail::host_of(context);
  if (!host) co_return detail::unconfigured();
  // A named closure: g++ 12 destroys a closure built inside the co_await
  // expression twice.
  auto work = [host = std::move(*host), request = std::move(*request),
               &framework = context.framework, &spawner = spawner_of(context)] {
    return run_blocking(*host, request, framework, spawner);
  };
  auto outcome = co_await runtime::blocking(context.runtime, std::move(work));
  if (!outcome) co_return commands::failure(std::move(outcome).error());
  co_return detail::answer_of(Result<detail::BareReply>(detail::BareReply{std::move(*outcome)}));
}

}  // namespace

void add_module_call_command(dispatch::BodyTable& bodies) {
  bodies.add("module_call", dispatch::TaskBody(module_call));
}

}  // namespace vorlane_desktop::module_commands
