#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_desktop::export_recovery {

// The crash journal of exports. While an export's hidden work folder exists,
// a journal file in the profile's journal folder names it and the folder's
// owner marker names that journal file back; the clean-up at the next start
// removes a folder only when both ends agree and nothing on the way is a
// link.
inline constexpr std::string_view kJournalPrefix = "pending-";
inline constexpr std::string_view kWorkFolderPrefix = ".vorlane-export-";
inline constexpr std::string_view kOwnerMarker = ".vorlane-owner";
inline constexpr std::size_t kMaxJournalBytes = 16384;
inline constexpr std::size_t kMaxMarkerBytes = 256;

// Writes a new journal file "pending-" plus six random characters naming
// `work_folder`, and the owner marker inside `work_folder` naming the
// journal file; both flushed, then the journal folder, the work folder and
// its parent. The journal folder (and missing parents) is made private
// (0700), since what it names is deleted recursively at the next start.
// Answers the journal file's path. Fails with export_journal_invalid
// "Каталог восстановления экспорта недоступен" when the journal folder is
// not a real folder, invalid_data, or the file-system codes; a failure
// leaves no journal file, and the caller removes the work folder.
[[nodiscard]] vorlane_model::error::Result<std::filesystem::path> record(
    const std::filesystem::path& journal_folder, const std::filesystem::path& work_folder);

// (Re)writes the owner marker of `work_folder` naming `journal_name`, and
// flushes it: also how a work folder whose removal stopped half-way keeps
// the proof that the next start's clean-up needs.
[[nodiscard]] vorlane_model::error::Result<void> write_owner_marker(
    const std::filesystem::path& work_folder, std::string_view journal_name);

// The clean-up at start-up: removes every work folder that a journal file
// names once the whole chain of checks has passed, then that journal file.
// The checks of the folder and its removal all go through one descriptor of
// the folder opened without following links, and the folder's own name is
// unlinked from its parent only while it still is that folder. Anything that
// fails a check stays as it is. Never fails, reports nothing.
void recover(const std::filesystem::path& journal_folder);

}  // namespace vorlane_desktop::export_recovery
