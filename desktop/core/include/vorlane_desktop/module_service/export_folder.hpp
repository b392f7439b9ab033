#pragma once

#include <filesystem>
#include <optional>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::module_service {

// The export folder a panel's results go to and the one the program
// remembers across runs in "export-folder.json" (a NativePathV1 record of
// the canonical folder, compact JSON, nothing else).

// Whether `path` names an existing folder (links followed); any failure to
// tell counts as no.
[[nodiscard]] bool is_existing_folder(const std::filesystem::path& path);

// The folder "export-folder.json" remembers, when the file reads as a
// NativePathV1 record of an absolute path that is an existing folder; a
// missing or unreadable file, bad JSON or a path of the wrong kind gives
// none.
[[nodiscard]] std::optional<std::filesystem::path> remembered_export_folder(
    const std::filesystem::path& file);

// First match: the session's own folder when it exists, the remembered one,
// the folder that holds the profile.
[[nodiscard]] std::filesystem::path export_destination_of(
    const std::optional<std::filesystem::path>& session_folder,
    const std::optional<std::filesystem::path>& remembered_file,
    const std::filesystem::path& profile_folder);

// The folder step of a picked export folder: its canonical path (links and
// dot segments resolved), which must be an existing folder. A failure to
// resolve is the converted file error; anything but a folder is
// export_folder_required "Не удалось выполнить операцию UI-модуля".
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> settle_export_folder(
    const std::filesystem::path& picked);

// Replaces "export-folder.json" atomically (a temporary file beside it,
// flushed, renamed over it, the folder flushed), so the old record stays
// whole until the new one is complete. Any failure is
// export_folder_save_failed "Не удалось запомнить папку результата".
[[nodiscard]] vorlane_model::error::Result<void> remember_export_folder(
    const std::filesystem::path& file, const std::filesystem::path& folder);

}  // namespace vorlane_desktop::module_service
