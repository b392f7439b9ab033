#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "vorlane_host/profile/backup_receipt.hpp"
#include "vorlane_host/profile/hashed_copy.hpp"
#include "vorlane_model/error/app_error.hpp"
#include "vorlane_module_contracts/compatibility/core_capabilities.hpp"

namespace vorlane_host::profile_upgrade {

// A backup needs this much free space beyond what it copies.
inline constexpr std::uint64_t kBackupSpareBytes = 16 * 1024 * 1024;

struct BackupOptions {
  // A free-space figure the caller already has; compared before the file
  // system's own.
  std::optional<std::uint64_t> available_space;
  // Instead of `<parent>/<transition name>.backups`.
  std::optional<std::filesystem::path> backup_root;
};

struct ProfileBackup {
  ProfileBackupReceipt receipt;
  std::filesystem::path folder;  // the backup root joined with the backup id
};

// Copies the profile's catalog and user settings (through SQLite's online
// backup), its `packages/` and `staging/` trees (hashing the bytes as they
// are copied) into a private temporary folder `.profile-backup-XXXXXX` of
// the backup root, writes the receipt `backup.json` listing every copied
// file with its hash, flushes the whole tree (`flush_new_tree`) and renames
// it to the backup id. The profile is never changed. The caller holds the
// profile still: the two profile locks, or the engine's writer guard and
// job lock.
//
// Steps named for crash tests, in order: "backup.root_ready",
// "backup.temporary_created", "backup.databases_copied",
// "backup.trees_copied", "backup.receipt_written", "backup.tree_flushed",
// "backup.renamed", "backup.root_flushed".
//
// Failures: `invalid_backup_location` (root inside the profile),
// `backup_space_insufficient`, `profile_backup_invalid` (no parent, a link or
// special file in a copied tree, an overflowing size, a receipt longer than
// `receipt_size_limit` would let it be read), database, JSON and
// file-system errors. After any failure the temporary folder is gone; a
// created backup root stays.
[[nodiscard]] vorlane_model::error::Result<ProfileBackup> backup_locked(
    const std::filesystem::path& profile,
    const vorlane_module_contracts::compatibility::CoreCapabilities& capabilities,
    const BackupOptions& options);

// Appends a record for every regular file below `folder`, depth first in
// listing order, with paths relative to `root`. A file found in `copied` by
// its path takes the hash made while it was copied; any other is hashed.
[[nodiscard]] vorlane_model::error::Result<void> collect_files(const std::filesystem::path& root,
                                                               const std::filesystem::path& folder,
                                                               std::vector<ProfileBackupFile>& list,
                                                               const CopiedHashes& copied = {});

// One entry per `<dictionary id>/<version>/` folder, in listing order; empty
// when the folder cannot be read.
[[nodiscard]] vorlane_model::error::Result<std::vector<ProfilePackageRef>> package_refs(
    const std::filesystem::path& packages);

// The module builds pinned by module-bound jobs of a catalog file, sorted,
// without duplicates; empty when the file cannot be read.
[[nodiscard]] vorlane_model::error::Result<
    std::vector<vorlane_module_contracts::manifest::ModuleRef>>
module_refs(const std::filesystem::path& catalog);

}  // namespace vorlane_host::profile_upgrade
