#pragma once

#include <filesystem>

#include "vorlane_host/profile/backup_receipt.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::profile_upgrade {

// Checks every file the receipt lists: a plain relative path under one of
// `library.sqlite`, `user.sqlite`, `packages`, `staging`, listed once, a
// regular file inside the folder with the listed size and digest; then the
// two databases' schema versions against the receipt. Unlisted files are not
// looked at. `profile_backup_invalid`, or `profile_backup_corrupt` for a
// size or digest that differs.
[[nodiscard]] vorlane_model::error::Result<void> verify_backup_files(
    const std::filesystem::path& folder, const ProfileBackupReceipt& receipt);

// Reads `backup.json` (at most 16 MiB) and verifies the folder against it.
[[nodiscard]] vorlane_model::error::Result<ProfileBackupReceipt> read_profile_backup(
    const std::filesystem::path& backup);

}  // namespace vorlane_host::profile_upgrade
