/*
 * Locks a profile, runs recovery on it and migrates its library if that is of schema 1. The order
 * matters, because the transition lock beside the profile is held during recovery, and the host
 * lock lies inside the profile folder, which has to exist first. The result carries both locks, so
 * the profile stays locked for as long as the caller keeps them.
 */
#include "vorlane_host/profile/prepared_profile.hpp"

#include "vorlane_host/profile/absolute_profile.hpp"
#include "vorlane_host/profile/profile_errors.hpp"
#include "vorlane_host/profile/transition_recovery.hpp"
#include "vorlane_model/error/try.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_model/fs/folders.hpp"
#include "vorlane_storage/catalog/schema.hpp"

namespace vorlane_host::profile_upgrade {

namespace vfs = vorlane_model::fs;

namespace stdfs = std::filesystem;
using vorlane_model::error::fail;
using vorlane_model::error::Result;
using vorlane_module_contracts::compatibility::CoreCapabilities;

namespace {

// Steps 7 and 8: the schema decides whether a backup and a migration come
// first. The locks are held by the caller.
Result<std::optional<ProfileBackup>> upgrade_if_older(const stdfs::path& profile,
                                                      const CoreCapabilities& capabilities,
                                                      const BackupOptions& options) {
  VORLANE_ASSIGN_OR_RETURN(std::uint32_t version,
                           vorlane_storage::catalog::library_schema(profile));
  if (version > vorlane_storage::catalog::kLibrarySchemaVersion)
    return fail(newer_profile_schema());
  // Only schema 1 is backed up and migrated. Any other version up to the supported one passes with
  // an empty optional, and a newer one has already been refused.
  if (version != 1) return std::optional<ProfileBackup>();
  // A failed backup returns here, before the migration touches the library.
  VORLANE_ASSIGN_OR_RETURN(auto backup, backup_locked(profile, capabilities, options));
  vfs::step("prepare.backed_up");
  VORLANE_TRY(vorlane_storage::catalog::migrate_library_v2(profile));
  vfs::step("prepare.migrated");
  return std::optional<ProfileBackup>(std::move(backup));
}

}  // namespace

Result<PreparedProfile> prepare_profile_upgrade(const stdfs::path& profile_path,
                                                const CoreCapabilities& capabilities,
                                                BackupOptions options) {
  VORLANE_ASSIGN_OR_RETURN(auto profile, absolute_profile(profile_path));
  // Every early return below closes the descriptors taken so far.
  VORLANE_ASSIGN_OR_RETURN(auto transition, profile_lock::transition_lock(profile));
  VORLANE_TRY(recover_transition(profile));
  VORLANE_TRY(vfs::create_folders(profile));
  VORLANE_ASSIGN_OR_RETURN(auto info, vfs::as_result(vfs::file_system().lstat(profile)));
  // lstat describes the path itself, so a linked profile is refused before host.lock is created
  // through the link.
  if (S_ISLNK(info.st_mode)) return fail(backup_invalid());
  VORLANE_ASSIGN_OR_RETURN(
      auto locks, profile_lock::profile_lock_with_transition(profile, std::move(transition)));
  VORLANE_ASSIGN_OR_RETURN(auto backup, upgrade_if_older(profile, capabilities, options));
  return PreparedProfile{std::move(profile), std::move(backup), std::move(locks.host),
                         std::move(locks.transition)};
}

}  // namespace vorlane_host::profile_upgrade
