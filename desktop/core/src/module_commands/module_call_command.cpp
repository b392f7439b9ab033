#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "panel_frame.hpp"
#include "vorlane_desktop/commands/command_reply.hpp"
#include "vorlane_desktop/module_commands/panel_commands.hpp"
#include "vorlane_desktop/module_commands/panel_requests.hpp"
#include "vorlane_desktop/module_service/export_folder_dialog.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/prepare_source.hpp"
#include "vorlane_desktop/module_service/serve_call.hpp"
#include "vorlane_desktop/runtime/async_runtime.hpp"
#include "vorlane_desktop/shell/process_spawner.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/json/wipe.hpp"

namespace vorlane_desktop::module_commands {

namespace {

using dispatch::CommandAnswer;
using module_service::ModuleUiService;
using vorlane_model::error::Result;
using Json = vorlane_model::json::Value;

constexpr std::string_view kChooseExportFolder = "choose_export_folder";
constexpr std::string_view kSelectImportSources = "select_import_sources";
constexpr std::string_view kPrepareImportSource = "prepare_import_source";

// The dialog methods await the user, and a download its server, holding no
// thread; every other method runs on the blocking pool.
asio::awaitable<Result<Json>> run(ModuleUiService& host, UiCall call,
                                  dispatch::CommandContext& context,
                                  shell::ProcessSpawner& spawner) {
  if (call.method == kChooseExportFolder)
    co_return co_await module_service::choose_export_folder(
        host, context.framework, context.runtime, std::move(call.session), std::move(call.call_id));
  if (call.method == kSelectImportSources)
    co_return co_await module_service::select_import_sources(
        host, context.framework, context.runtime, std::move(call.session), std::move(call.call_id),
        std::move(call.args));
  if (call.method == kPrepareImportSource)
    co_return co_await module_service::prepare_import_source(
        host, context.framework, context.runtime, std::move(call.session), std::move(call.call_id),
        call.args);
  // A named closure: g++ 12 destroys a closure built inside the co_await
  // expression twice.
  auto work = [&host, &call, &spawner] {
    return module_service::serve_call(host, call.session, call.call_id, call.method, call.args,
                                      spawner);
  };
  co_return co_await runtime::blocking(context.runtime, std::move(work));
}

shell::ProcessSpawner& spawner_of(const dispatch::CommandContext& context) {
  auto registered = context.state.find<shell::ProcessSpawner>();
  return registered ? *registered : shell::system_spawner();
}

asio::awaitable<CommandAnswer> module_call(dispatch::CommandContext& context,
                                           dispatch::CommandCall call) {
  auto request = commands::open_request<UiCall>(call);
  // The call's own arguments are not read again; the decoded call is the
  // one copy of what they carried (a ZIP password among it).
  vorlane_model::json::wipe(call.arguments);
  if (!request) co_return std::move(request).error();
  auto host = detail::host_of(context);
  if (!host) co_return detail::unconfigured();
  // The session answers only its own panel's channel, whatever the call
  // names as its session.
  if (auto admitted = (*host)->admit(request->session, call.channel); !admitted)
    co_return commands::failure(std::move(admitted).error());
  // The handle keeps the UI host alive until the call ends.
  const std::shared_ptr<ModuleUiService> held = std::move(*host);
  auto outcome = co_await run(*held, std::move(*request), context, spawner_of(context));
  if (!outcome) co_return commands::failure(std::move(outcome).error());
  co_return detail::answer_of(Result<detail::BareReply>(detail::BareReply{std::move(*outcome)}));
}

}  // namespace

void add_module_call_command(dispatch::BodyTable& bodies) {
  bodies.add("module_call", dispatch::TaskBody(module_call));
}

}  // namespace vorlane_desktop::module_commands
