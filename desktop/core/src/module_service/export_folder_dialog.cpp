/*
 * Lets the user pick a folder for a panel and makes it the session's export folder.
 * choose_export_folder admits the call, takes the session's preparation gate, waits for the dialog
 * and hands the disk work to runtime::blocking, where keep_folder settles the folder, authorises
 * again and stores it. Both authorisations use the same method name, so the same permission is
 * asked for before and after the wait.
 */
#include "vorlane_desktop/module_service/export_folder_dialog.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "vorlane_desktop/app/awaited_dialogs.hpp"
#include "vorlane_desktop/module_service/call_frame.hpp"
#include "vorlane_desktop/module_service/export_folder.hpp"
#include "vorlane_desktop/module_service/host_arguments.hpp"
#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_desktop/module_service/ui_session.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_desktop::module_service {

namespace {

using vorlane_model::error::Result;
using Json = vorlane_model::json::Value;

constexpr std::string_view kMethod = "choose_export_folder";

// The picked folder settled, checked against the session again and kept.
vorlane_model::error::Result<std::filesystem::path> keep_folder(
    ModuleUiService& host, const std::string& session, const std::filesystem::path& picked) {
  VORLANE_ASSIGN_OR_RETURN(auto folder, settle_export_folder(picked));
  // The dialog may stay open for long, and the session admitted before it may no longer be
  // authorised; from here on only current is used.
  VORLANE_ASSIGN_OR_RETURN(auto current, host.authorize(session, kMethod));
  // The file comes first: if saving fails, the error returns before the session's folder changes.
  if (host.export_folder_file()) {
    VORLANE_TRY(remember_export_folder(*host.export_folder_file(), folder));
  }
  std::lock_guard lock(current->data_mutex);
  current->data.export_folder = folder;
  return folder;
}

Result<std::shared_ptr<UiSession>> admit(ModuleUiService& host, const std::string& session,
                                         const std::string& call_id) {
  if (!valid_call_id(call_id)) return std::unexpected(bad("module_frame_invalid"));
  return host.authorize(session, kMethod);
}

}  // namespace

// session and call_id are taken by value because the coroutine needs them after it suspends; host,
// framework and runtime are references and must outlive it.
asio::awaitable<Result<Json>> choose_export_folder(ModuleUiService& host, app::Framework& framework,
                                                   runtime::AsyncRuntime& runtime,
                                                   std::string session, std::string call_id) {
  auto opened = admit(host, session, call_id);
  if (!opened) co_return std::unexpected(std::move(opened).error());
  // The permit stays in the coroutine through the dialog and the saving; a call that gets none is
  // refused at once, not queued.
  auto permit = (*opened)->preparation_gate.try_acquire();
  if (!permit) co_return std::unexpected(bad("source_preparation_busy"));
  auto picked = co_await app::awaited_folder(framework, kExportFolderTitle,
                                             host.export_destination(**opened));
  // No picked folder is not an error: the reply carries no data and the folder in use stays.
  if (!picked) co_return reply();
  auto keep = [&host, &session, &picked] { return keep_folder(host, session, *picked); };
  auto folder = co_await runtime::blocking(runtime, std::move(keep));
  if (!folder) co_return std::unexpected(std::move(folder).error());
  co_return reply(vorlane_model::text::to_well_formed_utf8(folder->native()));
}

}  // namespace vorlane_desktop::module_service
