#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_desktop/import_sources/pending_source.hpp"
#include "vorlane_desktop/module_service/import_formats.hpp"
#include "vorlane_desktop/module_service/source_registry.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_model/json/value.hpp"

// Turning a set of chosen paths into one staged source: archives opened
// (asking for a password when they need one), the one dictionary and its
// importer picked, an MDX copied with its companions, the result
// registered. Every function here blocks; the caller holds the session's
// preparation gate throughout.
namespace vorlane_desktop::module_service {

class ModuleUiService;
struct UiSession;

inline constexpr std::size_t kMaxSourcePaths = 256;
inline constexpr std::size_t kMaxArchiveChoices = 256;
inline constexpr std::uint8_t kPasswordAttempts = 3;
inline constexpr std::string_view kDslImporter = "ru.brindlow.import.dsl";
inline constexpr std::string_view kMdxImporter = "ru.brindlow.import.mdx";

// The session's import formats, only those of `module_id` when given;
// capability_unavailable when none is left, and the formats' own errors.
[[nodiscard]] vorlane_model::error::Result<std::vector<ImportFormat>> session_formats(
    ModuleUiService& host, const UiSession& session,
    const std::optional<vorlane_module_contracts::manifest::ModuleId>& module_id);

// Stages `pending` for `session`: a prompt {"attempts_left", "file_name",
// "status": "password"} or {"items", "status": "archive_dictionaries"}
// with the pending source kept in the session, else the registration's
// reply. `password` is tried on the archive at the resume position only,
// and wiped after that one use.
//   invalid_source               no path, more than 256, or one not absolute
//   capability_unavailable       no import format of the session is left
//   archive_password_exhausted   "Неверный пароль ZIP после трёх попыток."
//   module_session_closed        the session closed while archives were read
//   importer_selection_required  "Выберите один словарь поддерживаемого
//                                формата и связанные файлы"
// besides the errors of the steps it runs; a failure drops the pending
// source and its workspace.
[[nodiscard]] vorlane_model::error::Result<vorlane_model::json::Value> prepare_sources(
    ModuleUiService& host, const std::shared_ptr<UiSession>& session,
    import_sources::PendingSource pending, std::optional<std::string> password);

// Lists the dictionaries inside the pending source's re-packed archives
// that the DSL and MDX importers among `formats` would read, into
// `pending.choices` (replacing them). Several DSL members are narrowed to
// those the importer itself lists when it inspects the archive.
//   archive_limit  a 257th choice
// besides the errors of the binding and the inspection.
[[nodiscard]] vorlane_model::error::Result<void> archive_choices(
    ModuleUiService& host, const UiSession& session, import_sources::PendingSource& pending,
    std::span<const ImportFormat> formats);

// Stages the choice at `id` of `pending` in a workspace of its own, leaving
// `pending` usable for another choice; invalid_source for an id past the
// end or an MDX choice whose archive has no member list, and the errors of
// the staging steps (the new workspace is then removed).
[[nodiscard]] vorlane_model::error::Result<StagedSource> prepare_archive_choice(
    ModuleUiService& host, const UiSession& session, import_sources::PendingSource& pending,
    std::uint64_t id);

}  // namespace vorlane_desktop::module_service
