#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_desktop/import_sources/pending_source.hpp"
#include "vorlane_host/host/registered_source.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/import/source_fingerprint.hpp"
#include "vorlane_model/import/source_selection.hpp"
#include "vorlane_model/json/value.hpp"
#include "vorlane_module_contracts/manifest/module_id.hpp"

// Where a staged import source ends: kept in its session while the panel
// answers a prompt, then registered with the engine as a selection the
// panel may import.
namespace vorlane_desktop::module_service {

class ModuleUiService;
struct UiSession;

// A source ready for registration: the importer chosen for it, the
// selection, the workspace that holds its staged files (if any), the
// fingerprints of staged MDX files and the text shown for it.
struct StagedSource {
  vorlane_module_contracts::manifest::ModuleId module_id;
  vorlane_model::import::SourceSelection selection;
  std::optional<vorlane_host::Workspace> workspace;
  std::vector<vorlane_model::import::SourceFingerprint> fingerprints;
  std::string display;
};

// Puts `pending` into the session's slot, dropping what was there; on a
// closed session module_session_closed "UI-сессия закрыта" and `pending`
// is dropped (its workspace with it).
[[nodiscard]] vorlane_model::error::Result<void> save_pending(
    UiSession& session, import_sources::PendingSource pending);

// Empties the session's slot and gives what it held.
[[nodiscard]] std::optional<import_sources::PendingSource> take_pending(UiSession& session);

// Registers `staged` with the engine and records its importer in the
// session: the reply envelope with {"display_path", "file_names", "format",
// "module_id", "selection_id"}, "format" being "mdx" or "dsl" by the
// session's format of that module, null for a module that is none of its
// formats. A closed session, or one holding 8 selections already, forgets
// the new selection again (its workspace goes) and fails with
// source_selection_expired. The formats' and the engine's errors pass; any
// failure drops what `staged` carried.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::json::Value> register_source_choice(
    ModuleUiService& host, UiSession& session, StagedSource staged);

// The text shown for a source: the path (non-UTF-8 bytes replaced), then,
// with a member, " › " and the member's name.
[[nodiscard]] std::string source_display(const std::filesystem::path& path,
                                         std::optional<std::string_view> member = std::nullopt);

}  // namespace vorlane_desktop::module_service
