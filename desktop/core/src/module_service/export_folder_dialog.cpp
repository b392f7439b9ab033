#include "vorlane_desktop/module_service/export_folder_dialog.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "vorlane_desktop/module_service/call_frame.hpp"
#include "vorlane_desktop/module_service/export_folder.hpp"
#include "vorlane_desktop/module_service/host_arguments.hpp"
#include "vorlane_desktop/module_service/host_errors.hpp"
#include "vorlane_desktop/module_service/module_ui_service.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/text/utf8.hpp"

namespace vorlane_desktop::module_service {

namespace {

constexpr std::string_view kMethod = "choose_export_folder";

// The picked folder settled, checked against the session again and kept.
vorlane_model::error::Result<std::filesystem::path> keep_folder(
    ModuleUiService& host, const std::string& session, const std::filesystem::path& picked) {
  VORLANE_ASSIGN_OR_RETURN(auto folder, settle_export_folder(picked));
  VORLANE_ASSIGN_OR_RETURN(auto current, host.authorize(session, kMethod));
  if (host.export_folder_file()) {
    VORLANE_TRY(remember_export_folder(*host.export_folder_file(), folder));
  }
  std::lock_guard lock(current->data_mutex);
  current->data.export_folder = folder;
  return folder;
}

}  // namespace

vorlane_model::error::Result<vorlane_model::json::Value> choose_export_folder(
    ModuleUiService& host, app::Framework& framework, const std::string& session,
    const std::string& call_id) {
  if (!valid_call_id(call_id)) return std::unexpected(bad("module_frame_invalid"));
  VORLANE_ASSIGN_OR_RETURN(auto opened, host.authorize(session, kMethod));
  auto permit = opened->preparation_gate.try_acquire();
  if (!permit) return std::unexpected(bad("source_preparation_busy"));
  auto picked = framework.pick_folder_from(kExportFolderTitle, host.export_destination(*opened));
  if (!picked) return reply();
  VORLANE_ASSIGN_OR_RETURN(auto folder, keep_folder(host, session, *picked));
  return reply(vorlane_model::text::to_well_formed_utf8(folder.native()));
}

}  // namespace vorlane_desktop::module_service
