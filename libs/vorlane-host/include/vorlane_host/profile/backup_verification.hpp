#pragma once

#include <filesystem>
#include <vector>

#include "vorlane_host/profile/backup_receipt.hpp"
#include "vorlane_host/profile/durable_files.hpp"
#include "vorlane_model/error/app_error.hpp"

namespace vorlane_host::profile_upgrade {

// The checks of every listed file that need no reading of its bytes: a plain
// relative path under one of `library.sqlite`, `user.sqlite`, `packages`,
// `staging`, listed once, naming a regular file inside the folder; and each
// database with a schema listed. Answers the decoded relative paths in
// receipt order, or `profile_backup_invalid`.
[[nodiscard]] vorlane_model::error::Result<std::vector<std::filesystem::path>> check_listed_paths(
    const std::filesystem::path& folder, const ProfileBackupReceipt& receipt);

// `profile_backup_corrupt` unless a file's count and digest are the listed ones.
[[nodiscard]] vorlane_model::error::Result<void> check_listed_hash(const FileHash& hash,
                                                                   const ProfileBackupFile& listed);

// The schema versions of the folder's two databases against the receipt
// (an absent database reads 0); `profile_backup_invalid` when one differs.
[[nodiscard]] vorlane_model::error::Result<void> check_schemas(const std::filesystem::path& folder,
                                                               const ProfileBackupReceipt& receipt);

// Checks every file the receipt lists: the paths as above, then each file's
// size and digest, then the two databases' schema versions. Unlisted files
// are not looked at. `profile_backup_invalid`, or `profile_backup_corrupt`
// for a size or digest that differs.
[[nodiscard]] vorlane_model::error::Result<void> verify_backup_files(
    const std::filesystem::path& folder, const ProfileBackupReceipt& receipt);

// Reads and parses `backup.json` of a backup folder, at most
// `receipt_size_limit` bytes of it; no listed file is looked at.
[[nodiscard]] vorlane_model::error::Result<ProfileBackupReceipt> read_backup_receipt(
    const std::filesystem::path& backup);

// Reads `backup.json` and verifies the folder against it.
[[nodiscard]] vorlane_model::error::Result<ProfileBackupReceipt> read_profile_backup(
    const std::filesystem::path& backup);

}  // namespace vorlane_host::profile_upgrade
