#pragma once

#include <filesystem>
#include <string>

#include "vorlane_host/profile/backup_receipt.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::profile_upgrade {

// A restore needs this much free space beyond the listed size of the files.
inline constexpr std::uint64_t kRestoreSpareBytes = 16 * 1024 * 1024;

struct RestoredProfile {
  std::filesystem::path preserved;  // where the replaced profile now lies
  std::string backup_id;
  std::string created_unix_seconds;
};

// Replaces the profile by a verified copy of a backup. The receipt's paths
// are checked first; then the listed files are copied into a private
// `.vorlane-restore-<uuid>` beside the profile, each read once and hashed on
// its way into the copy (a digest that differs fails the restore and removes
// the copy), the copy's schemas checked and the copy flushed
// (`flush_new_tree`); then the journal is written and two renames swap the
// folders, so the old profile ends in `vorlane-preserved-<uuid>` and nothing
// is ever deleted.
// Holds the transition lock and the host lock throughout; the catalog's
// schema must be one this build can open. The entry of the command line's
// `--restore-profile <profile> <backup>`.
//
// Steps: "restore.staged_created", "restore.files_copied",
// "restore.staged_verified", "restore.staged_flushed",
// "restore.journal_written", "restore.profile_preserved",
// "restore.staged_moved_in", "restore.journal_removed".
[[nodiscard]] vorlane_model::error::Result<RestoredProfile> restore_profile_backup(
    const std::filesystem::path& profile, const std::filesystem::path& backup);

}  // namespace vorlane_host::profile_upgrade
